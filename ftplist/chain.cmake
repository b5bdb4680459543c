# The recogniser chain, the shared line helpers and the formats of the chain's first
# 22 identifiers.
add_library(ftplist STATIC
  listing.cc
  line.cc
)
target_link_libraries(ftplist PUBLIC common)

add_gtest(ftplist_early_test
  SOURCES
    line_test.cc
  LIBS ftplist)
