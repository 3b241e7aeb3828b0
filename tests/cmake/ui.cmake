# The interface's own tests (Vitest) run as one CTest test.
add_test(NAME ui_vitest COMMAND npx vitest run WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui)
set_tests_properties(ui_vitest PROPERTIES TIMEOUT 600)
# The built scripts are plain ASCII (WebKit holds any other as a UTF-16 copy).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME ui_scripts_ascii COMMAND ${Python3_EXECUTABLE} -B ${CMAKE_SOURCE_DIR}/tests/ui/test_scripts_ascii.py ${UI_DIST_DIR})
