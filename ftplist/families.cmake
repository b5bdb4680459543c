target_sources(ftplist PRIVATE ${CMAKE_CURRENT_LIST_DIR}/late_formats.cc)
