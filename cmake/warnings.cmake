# The compiler's warnings on the project's own C and C++ sources (every target of this tree),
# errors unless BRINDLEX_WERROR is turned off. Third-party headers come in as system includes
# (imported targets: GoogleTest, nlohmann-json, the pkg-config libraries), so their own warnings
# stay theirs.
option(BRINDLEX_WERROR "Treat warnings in the project's own sources as errors" ON)

add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-Wall;-Wextra>")
if(BRINDLEX_WERROR)
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-Werror>")
endif()
