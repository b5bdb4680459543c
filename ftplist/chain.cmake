# The recogniser chain, the shared line helpers and the formats of the chain's first
# 22 identifiers.
add_library(ftplist STATIC
  listing.cc
  line.cc
  nlist_mlst_formats.cc
  windows_nt_format.cc
  embedded_formats.cc
  winqvt_format.cc
  vse_formats.cc
  vms_format.cc
  vm_formats.cc
  unix_format.cc
  dec_formats.cc
  connect_enterprise_formats.cc
)
target_link_libraries(ftplist PUBLIC common)

add_gtest(ftplist_early_test
  SOURCES
    line_test.cc
    listing_test.cc
    unix_format_test.cc
    windows_nt_format_test.cc
    embedded_formats_test.cc
    winqvt_format_test.cc
    vse_formats_test.cc
    vms_format_test.cc
    vm_formats_test.cc
    dec_formats_test.cc
    connect_enterprise_formats_test.cc
  LIBS ftplist)

# Figures, not a test: ./ftplist_benchmark
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(ftplist_benchmark listing_benchmark.cc)
  target_link_libraries(ftplist_benchmark PRIVATE ftplist benchmark::benchmark)
endif()
