# The linkfold speed figures: a program that prints MB/s and ratios measured in one
# run. Not a test; a tiny smoke run checks that it still works: it fails when the run
# showed a message or the sed comparison failed, and asserts nothing about speed.
add_executable(linkfold_bench ${PROJECT_SOURCE_DIR}/bench/linkfold/linkfold_bench.cc)
target_link_libraries(linkfold_bench PRIVATE linkfold_core)
add_test(NAME linkfold_bench_smoke COMMAND linkfold_bench --scale 0.002)
set_tests_properties(linkfold_bench_smoke PROPERTIES LABELS bench-smoke)
include(${PROJECT_SOURCE_DIR}/bench/linkfold/links_bench.cmake)
