# The formats of the chain's identifiers 23-45, one source file per family.
target_sources(ftplist PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/connect_formats.cc
  ${CMAKE_CURRENT_LIST_DIR}/pc_formats.cc
  ${CMAKE_CURRENT_LIST_DIR}/novell_formats.cc
  ${CMAKE_CURRENT_LIST_DIR}/heading_formats.cc
  ${CMAKE_CURRENT_LIST_DIR}/mvs_formats.cc
  ${CMAKE_CURRENT_LIST_DIR}/mpe_formats.cc
  ${CMAKE_CURRENT_LIST_DIR}/eplf_format.cc
  ${CMAKE_CURRENT_LIST_DIR}/cisco_format.cc
  ${CMAKE_CURRENT_LIST_DIR}/bull_formats.cc
  ${CMAKE_CURRENT_LIST_DIR}/as400_format.cc
)

add_gtest(ftplist_late_test
  SOURCES
    late_testing.cc
    connect_formats_test.cc
    pc_formats_test.cc
    novell_formats_test.cc
    heading_formats_test.cc
    mvs_formats_test.cc
    mpe_formats_test.cc
    eplf_format_test.cc
    cisco_format_test.cc
    bull_formats_test.cc
    as400_format_test.cc
    late_chain_test.cc
  LIBS ftplist)
