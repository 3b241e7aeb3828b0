# The window's packaging and the development build:
# - shell_install: `cmake --install` of this build into temporary prefixes holds the executable,
#   its link, the desktop entry (desktop-file-validate accepts it) and the icons at every size
#   (tests/shell/install_check.py);
# - shell_dev_build: a build with -DBRINDLEX_DEV_SERVER=ON configures in a folder of its own and
#   runs the page-origin check there, where the development server's origin is the page's
#   (tests/shell/dev_build_check.cmake); this build's unit tests run the same check as a release.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

add_test(NAME shell_install
  COMMAND ${Python3_EXECUTABLE} -B ${CMAKE_CURRENT_SOURCE_DIR}/shell/install_check.py
    --build ${CMAKE_BINARY_DIR} --source ${CMAKE_SOURCE_DIR} --cmake ${CMAKE_COMMAND})
set_tests_properties(shell_install PROPERTIES TIMEOUT 120)

# The page-origin check on its own: the configuration's origin rule and its test, no interface.
add_executable(brindlex_page_origins_check EXCLUDE_FROM_ALL
  ${CMAKE_SOURCE_DIR}/config/page_origins.cpp ${CMAKE_CURRENT_SOURCE_DIR}/shell/page_origins_test.cpp)
target_include_directories(brindlex_page_origins_check PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR} ${BRINDLEX_GENERATED_DIR})
target_link_libraries(brindlex_page_origins_check PRIVATE GTest::gtest GTest::gtest_main)

add_test(NAME shell_dev_build
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR} -DFOLDER=${CMAKE_BINARY_DIR}/dev-build-check
    -DGENERATOR=${CMAKE_GENERATOR} -DLAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/shell/dev_build_check.cmake)
set_tests_properties(shell_dev_build PROPERTIES TIMEOUT 300)
