# The executable searches first the libraries cmake/search_order.cmake names, without adding a
# library to the process or changing which library answers any lookup.
add_test(NAME executable_search_order
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/lib/search_order_check.sh $<TARGET_FILE:brindlex> ${BRINDLEX_WEBKIT_LIBRARY}
    ${BRINDLEX_SEARCH_FIRST_FOUND})
