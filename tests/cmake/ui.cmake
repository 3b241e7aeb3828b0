# The interface's own tests (Vitest) run as one CTest test. A dot per test and the console output
# of failing tests only, without colour: a failure's report is then most of what the test prints.
# The tests of what the interface build puts out read this build's output (BRINDLEX_UI_DIST).
add_test(NAME ui_vitest COMMAND npx vitest run --reporter=dot --silent=passed-only WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui)
set_tests_properties(ui_vitest PROPERTIES TIMEOUT 600 ENVIRONMENT "NO_COLOR=1;BRINDLEX_UI_DIST=${UI_DIST_DIR}")
# ESLint over the interface (ui/eslint.config.js: the TypeScript and React hooks rules); any
# finding, warning or error, fails it. Two threads parse the files side by side.
add_test(NAME ui_lint COMMAND npx eslint --concurrency 2 --max-warnings 0 . WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui)
set_tests_properties(ui_lint PROPERTIES TIMEOUT 300 ENVIRONMENT "NO_COLOR=1")
# The built scripts are plain ASCII (WebKit holds any other as a UTF-16 copy).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME ui_scripts_ascii COMMAND ${Python3_EXECUTABLE} -B ${CMAKE_SOURCE_DIR}/tests/ui/test_scripts_ascii.py ${UI_DIST_DIR})
