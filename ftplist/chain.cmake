add_library(ftplist STATIC listing.cc)
target_link_libraries(ftplist PUBLIC common)
