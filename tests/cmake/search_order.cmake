# The executable searches first the libraries cmake/search_order.cmake names, without adding a
# library to the process or changing which library answers any lookup.
set(webkit_library "")
foreach(library IN LISTS WEBKIT_LINK_LIBRARIES)
  if(library MATCHES "libwebkit2gtk-[0-9.]+\\.so$")
    set(webkit_library ${library})
  endif()
endforeach()
add_test(NAME executable_search_order
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/lib/search_order_check.sh $<TARGET_FILE:brindlex> ${webkit_library}
    ${BRINDLEX_SEARCH_FIRST_FOUND})
