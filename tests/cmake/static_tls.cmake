# The executable's thread storage, which every thread of the process is given, stays small.
add_test(NAME executable_static_tls
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/lib/static_tls_check.sh $<TARGET_FILE:brindlex> 1024)
