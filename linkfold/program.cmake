# The linkfold program (window start-up over the core).
add_executable(linkfold main.cc)
target_link_libraries(linkfold PRIVATE linkfold_window)
