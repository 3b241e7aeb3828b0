# The GitHub flows of the git panel need network namespaces; without them the test exits 125
# with the reason, which CTest reports as skipped.
if(TEST e2e_git_github)
  set_tests_properties(e2e_git_github PROPERTIES SKIP_RETURN_CODE 125)
endif()
