# The terminal benchmark (bench/terminal_throughput) runs in CI too: it prints its figures and
# fails only when it cannot measure. The goals are read from its output, not enforced, since
# the figures move with the machine's load.
add_test(NAME bench_terminal_throughput COMMAND $<TARGET_FILE:bench_terminal_throughput>
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(bench_terminal_throughput PROPERTIES TIMEOUT 300 RESOURCE_LOCK real_window)
