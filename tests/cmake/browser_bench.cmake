# The browser tabs' benchmark runs in CI too (its own Xvfb); it prints its figures beside the
# bare WebKit peers and fails only when it cannot run.
add_test(NAME bench_browser_tabs COMMAND bench_browser_tabs WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(bench_browser_tabs PROPERTIES TIMEOUT 300 RESOURCE_LOCK real_window)
