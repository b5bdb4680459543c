# The thorough rewrite's speed figures (a program printing figures, not a test);
# a tiny smoke run checks that it still works.
add_executable(links_bench ${PROJECT_SOURCE_DIR}/bench/linkfold/links_bench.cc)
target_link_libraries(links_bench PRIVATE linkfold_core)
add_test(NAME links_bench_smoke COMMAND links_bench --scale 0.002)
set_tests_properties(links_bench_smoke PROPERTIES LABELS bench-smoke)
