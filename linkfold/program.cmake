# The linkfold program (window start-up over the core).
add_executable(linkfold main.cc command_line.cc)
target_link_libraries(linkfold PRIVATE linkfold_window)

add_gtest(linkfold_command_line_test SOURCES command_line_test.cc command_line.cc LIBS common)
# --help and --version need no display: this would abort if linkfold started Qt for them.
add_test(NAME linkfold_version_without_display
  COMMAND env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb $<TARGET_FILE:linkfold> --version)
set_tests_properties(linkfold_version_without_display PROPERTIES
  LABELS unit PASS_REGULAR_EXPRESSION "^linkfold \\(sitecase\\) [0-9.]+\n$")

# A display that is named but served by nobody: a message and exit code 1, no abort.
add_test(NAME linkfold_unreachable_display
  COMMAND sh -c "out=$(env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DISPLAY=:4711 \"$0\" 2>&1); \
code=$?; echo \"$out\"; [ $code -eq 1 ] && [ \"$out\" = 'linkfold: cannot open the display' ]"
          $<TARGET_FILE:linkfold>)
set_tests_properties(linkfold_unreachable_display PROPERTIES LABELS gui)

# linkfold FOLDER and its options: the real program, without a display, on real folders.
add_gtest(linkfold_console_run_test SOURCES console_run_test.cc LIBS linkfold_core)
add_dependencies(linkfold_console_run_test linkfold)
target_compile_definitions(linkfold_console_run_test PRIVATE
  LINKFOLD_BINARY="$<TARGET_FILE:linkfold>"
  SAMPLE_SITE="${PROJECT_SOURCE_DIR}/testdata/sample-site")
