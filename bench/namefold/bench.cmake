# The namefold memory figure: peak memory of the walk over one huge listing, printed as
# a multiple of the listing's size. Not a test; a tiny smoke run checks that it works.
add_executable(namefold_listing_memory_bench
  ${PROJECT_SOURCE_DIR}/bench/namefold/listing_memory_bench.cc)
target_link_libraries(namefold_listing_memory_bench PRIVATE namefold_core ftp_testing)
add_test(NAME namefold_listing_memory_bench_smoke COMMAND namefold_listing_memory_bench --mb 0.05)
set_tests_properties(namefold_listing_memory_bench_smoke PROPERTIES LABELS bench-smoke)
