# The interface's own tests (Vitest) run as one CTest test.
add_test(NAME ui_vitest COMMAND npx vitest run WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui)
set_tests_properties(ui_vitest PROPERTIES TIMEOUT 600)
