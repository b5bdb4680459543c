# The linkfold program (window start-up over the core).
add_executable(linkfold main.cc)
target_link_libraries(linkfold PRIVATE linkfold_window)

# A display that is named but served by nobody: a message and exit code 1, no abort.
add_test(NAME linkfold_unreachable_display
  COMMAND sh -c "out=$(env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DISPLAY=:4711 \"$0\" 2>&1); \
code=$?; echo \"$out\"; [ $code -eq 1 ] && [ \"$out\" = 'linkfold: cannot open the display' ]"
          $<TARGET_FILE:linkfold>)
set_tests_properties(linkfold_unreachable_display PROPERTIES LABELS gui)
