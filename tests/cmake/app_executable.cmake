# The app's executable, linked beside the test build's own as app/brindlex just as a plain
# configure builds it, carries none of the test hooks that the test build's executable holds.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME app_executable_without_hooks
  COMMAND ${Python3_EXECUTABLE} -B ${CMAKE_CURRENT_SOURCE_DIR}/lib/test_hooks_check.py --sources ${CMAKE_SOURCE_DIR}
    --app $<TARGET_FILE:brindlex_app> --test $<TARGET_FILE:brindlex> --hook-list ${CMAKE_BINARY_DIR}/hook_sources.txt)
