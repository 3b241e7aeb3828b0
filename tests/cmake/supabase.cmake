# The Supabase migration comparison against the real `supabase` of tests/agent-tools, a loopback
# management API and a real PostgreSQL 15 (tests/mock_supabase). The program puts itself in network
# and mount namespaces of its own (tests/support/loopback_hosts.sh) per test, and skips with the
# reason where namespaces are not available.
file(GLOB SUPABASE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/supabase/*.cpp)
add_executable(brindlex_supabase_tests ${SUPABASE_TEST_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/support/test_support.cpp)
target_include_directories(brindlex_supabase_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(brindlex_supabase_tests PRIVATE brindlex_core GTest::gtest GTest::gmock)
target_compile_definitions(brindlex_supabase_tests PRIVATE
  BRINDLEX_TEST_SOURCE="${CMAKE_CURRENT_SOURCE_DIR}")
# Each test starts a database of its own on the namespace's port 5432; namespaces keep them apart.
gtest_discover_tests(brindlex_supabase_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120
  ENVIRONMENT_MODIFICATION ${BRINDLEX_TEST_NODE_PATH})
