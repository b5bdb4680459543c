# The linkfold program (window start-up over the core).
add_executable(linkfold main.cc command_line.cc)
target_link_libraries(linkfold PRIVATE linkfold_window)

add_gtest(linkfold_command_line_test SOURCES command_line_test.cc command_line.cc LIBS common)
# --help and --version need no display: this would abort if linkfold started Qt for them.
add_test(NAME linkfold_version_without_display
  COMMAND env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb $<TARGET_FILE:linkfold> --version)
set_tests_properties(linkfold_version_without_display PROPERTIES
  LABELS unit PASS_REGULAR_EXPRESSION "^linkfold \\(sitecase\\) [0-9.]+\n$")
