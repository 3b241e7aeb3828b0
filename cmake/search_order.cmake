# The executable's own place in the dynamic loader's search order. The loader resolves each
# symbol a library needs by walking the process's libraries in load order (the executable, its
# needed list, then theirs) until one defines it. WebKitGTK links flite's speech voices, and one
# of them, cmu_time_awb, binds 31,000 of its own data tables through that walk: each lookup
# passes every library loaded before it (about 190 for this program), some 30 of the 110 ms
# from exec to main(). Named first in the executable's needed list, the voice is the second
# object searched, so those lookups end at once. Its symbols (cmu_time_awb_*, frame_N, res_N,
# mcep_frame_N) are defined by no other library the program loads, so no lookup finds a
# different definition than before. Listed only when WebKit's library itself needs the voice.
#
#     brindlex_search_first(TARGET)   link TARGET with those libraries first in its needed list

set(BRINDLEX_SEARCH_FIRST "libflite_cmu_time_awb.so.1"
  CACHE STRING "Libraries WebKit loads that the executable names first, so their lookups of their own symbols end at once")

# WebKit's own library among the link's WebKit libraries (the test reads its needed list too).
set(BRINDLEX_WEBKIT_LIBRARY "")
foreach(library IN LISTS WEBKIT_LINK_LIBRARIES)
  if(library MATCHES "libwebkit2gtk-[0-9.]+\\.so$")
    set(BRINDLEX_WEBKIT_LIBRARY ${library})
  endif()
endforeach()

set(BRINDLEX_SEARCH_FIRST_FOUND "")
if(BRINDLEX_WEBKIT_LIBRARY)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${BRINDLEX_WEBKIT_LIBRARY} OUTPUT_VARIABLE webkit_headers RESULT_VARIABLE objdump_failed)
  if(NOT objdump_failed)
    foreach(soname IN LISTS BRINDLEX_SEARCH_FIRST)
      string(REPLACE "." "\\." soname_pattern "${soname}")
      if(webkit_headers MATCHES "NEEDED +${soname_pattern}\n")
        list(APPEND BRINDLEX_SEARCH_FIRST_FOUND ${soname})
      endif()
    endforeach()
  endif()
endif()
if(BRINDLEX_SEARCH_FIRST_FOUND)
  message(STATUS "Searched first by the executable: ${BRINDLEX_SEARCH_FIRST_FOUND}")
endif()

function(brindlex_search_first target)
  if(NOT BRINDLEX_SEARCH_FIRST_FOUND)
    return()
  endif()
  set(names "")
  foreach(soname IN LISTS BRINDLEX_SEARCH_FIRST_FOUND)
    string(APPEND names " -l:${soname}")
  endforeach()
  # Link options come before the objects and libraries on the command line, so these are the
  # first entries of the needed list; --no-as-needed keeps them though no object uses them.
  target_link_options(${target} PRIVATE "SHELL:-Wl,--push-state,--no-as-needed${names} -Wl,--pop-state")
endfunction()
