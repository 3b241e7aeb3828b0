# The GitHub commands against Debian's real gh and the loopback GitHub of tests/mock_github. The
# program puts itself in network and mount namespaces of its own (tests/support/loopback_hosts.sh)
# per test, and skips with the reason where namespaces are not available.
file(GLOB GITHUB_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/github/*.cpp)
add_executable(brindlex_github_tests ${GITHUB_TEST_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/support/test_support.cpp)
target_include_directories(brindlex_github_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(brindlex_github_tests PRIVATE brindlex_core GTest::gtest GTest::gmock)
target_compile_definitions(brindlex_github_tests PRIVATE
  BRINDLEX_TEST_SOURCE="${CMAKE_CURRENT_SOURCE_DIR}")
gtest_discover_tests(brindlex_github_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 180
  ENVIRONMENT_MODIFICATION ${BRINDLEX_TEST_NODE_PATH})
