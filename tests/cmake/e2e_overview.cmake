# The project overview's flows run the real supabase CLI against a stand-in database in network
# namespaces of their own; without namespaces the test exits 125 with the reason, which CTest
# reports as skipped.
if(TEST e2e_project_overview)
  set_tests_properties(e2e_project_overview PROPERTIES SKIP_RETURN_CODE 125)
endif()
