# The linkfold core library and its tests.
add_library(linkfold_core STATIC
  codepage.cc FastHTMLParser.cc memo.cc move_file.cc page_search.cc tag_rewrite.cc Unit1.cc)
target_link_libraries(linkfold_core PUBLIC common)
target_sources(linkfold_core PRIVATE link_scan.cc link_rewrite.cc link_check.cc)
# The runs without a window (linkfold FOLDER).
target_sources(linkfold_core PRIVATE console_run.cc page_file.cc thorough_run.cc)

add_gtest(linkfold_scanner_test SOURCES FastHTMLParser_test.cc LIBS linkfold_core)
add_gtest(linkfold_rewrite_test SOURCES tag_rewrite_test.cc LIBS linkfold_core)
add_gtest(linkfold_memo_test SOURCES memo_test.cc LIBS linkfold_core)
add_gtest(linkfold_search_test SOURCES page_search_test.cc LIBS linkfold_core)
add_gtest(linkfold_form_test SOURCES Unit1_test.cc LIBS linkfold_core)
add_gtest(linkfold_links_test SOURCES link_rewrite_test.cc link_check_test.cc LIBS linkfold_core)

include(${PROJECT_SOURCE_DIR}/bench/linkfold/bench.cmake)
add_gtest(linkfold_thorough_run_test SOURCES thorough_run_test.cc LIBS linkfold_core LABELS faults)
