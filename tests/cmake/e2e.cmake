# End-to-end tests through the real window (Xvfb, WebKitWebDriver, build-tests/brindlex): every
# tests/e2e/<area>/test_NAME.py (and the harness's own tests/e2e/test_NAME.py) becomes the CTest
# test e2e_NAME, run with the built executable.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
file(GLOB_RECURSE E2E_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_*.py)
foreach(script ${E2E_SCRIPTS})
  get_filename_component(stem ${script} NAME_WE)
  string(REGEX REPLACE "^test_" "" name ${stem})
  add_test(NAME e2e_${name}
    COMMAND ${Python3_EXECUTABLE} -B ${script} --binary $<TARGET_FILE:brindlex> --out ${CMAKE_BINARY_DIR}/e2e)
  # One real window at a time: each brings its own Xvfb, WebKit processes and WebDriver, and
  # several at once on a loaded machine make WebDriver time out.
  set_tests_properties(e2e_${name} PROPERTIES TIMEOUT 300 RESOURCE_LOCK real_window)
endforeach()
