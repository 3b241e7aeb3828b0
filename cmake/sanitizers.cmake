# Builds instrumented by the compiler's sanitizers, each in a build folder of its own
# (scripts/test_sanitizers.sh configures and runs them):
#   BRINDLEX_SANITIZE=address  AddressSanitizer (with LeakSanitizer) and UndefinedBehaviorSanitizer,
#                              every undefined behaviour fatal
#   BRINDLEX_SANITIZE=thread   ThreadSanitizer
# Every target of the tree is instrumented: the core, the executable the tests start, the tests.
# Such a build is a test build (BRINDLEX_TEST_BUILD=ON) that registers the native test programs
# only (tests/CMakeLists.txt), with no benchmarks and no hook-free copy of the app.
set(BRINDLEX_SANITIZE "" CACHE STRING "Sanitizers to build with: empty, address or thread")
set_property(CACHE BRINDLEX_SANITIZE PROPERTY STRINGS "" address thread)

if(BRINDLEX_SANITIZE STREQUAL "address")
  set(BRINDLEX_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(BRINDLEX_SANITIZE STREQUAL "thread")
  set(BRINDLEX_SANITIZE_FLAGS -fsanitize=thread)
elseif(NOT BRINDLEX_SANITIZE STREQUAL "")
  message(FATAL_ERROR "BRINDLEX_SANITIZE is address, thread or empty, not ${BRINDLEX_SANITIZE}")
endif()
if(BRINDLEX_SANITIZE AND NOT BRINDLEX_TEST_BUILD)
  message(FATAL_ERROR "A sanitizer build is a test build: add -DBRINDLEX_TEST_BUILD=ON")
endif()

if(BRINDLEX_SANITIZE_FLAGS)
  # -O1 with line tables only (after the build type's -O2 -g, so they win): reports still name
  # every function, file and line, and an instrumented test source compiles in well under half
  # the time and memory (git_history_test.cpp with AddressSanitizer: 140 s and 1.25 GB at -O2 -g,
  # 53 s and 0.8 GB, on a loaded machine).
  # The instrumentation makes GCC's flow-based warnings report what cannot happen (the GCC
  # manual warns of exactly that): -Wmaybe-uninitialized inside libstdc++'s std::regex, and
  # -Wfree-nonheap-object on destroying a std::variant whose vector alternative is not the one
  # held (ThreadSanitizer at -O1). The normal build keeps both, as errors.
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${BRINDLEX_SANITIZE_FLAGS};-fno-omit-frame-pointer;-O1;-g1;-Wno-maybe-uninitialized;-Wno-free-nonheap-object>")
  add_link_options(${BRINDLEX_SANITIZE_FLAGS})
  # The options every process of the run is to have, whatever environment a test gives it;
  # every executable that links brindlex_core links them (CMakeLists.txt).
  add_library(brindlex_sanitizer_options OBJECT ${CMAKE_SOURCE_DIR}/tests/sanitizers/default_options.c)
  target_compile_definitions(brindlex_sanitizer_options PRIVATE
    BRINDLEX_SANITIZER_REPORTS="${CMAKE_BINARY_DIR}/sanitizer-reports/report"
    BRINDLEX_SANITIZER_SUPPRESSIONS="${CMAKE_SOURCE_DIR}/tests/sanitizers")
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/sanitizer-reports)
endif()
