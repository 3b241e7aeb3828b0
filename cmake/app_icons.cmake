# The application icons and what `cmake --install` puts under the prefix. icons/icon.svg is the
# artwork; the PNG sizes are rendered from it at build time with rsvg-convert into icons/ of the
# build folder, and the 32 × 32 one becomes the window's default icon, held by the configuration
# as raw RGBA (tools/icon_rgba). Installed (prefix ~/.local for one account, /usr/local for all):
#   lib/Brindlex/brindlex                     the executable, in a folder of its own named
#                                             Brindlex, which an update replaces whole
#   bin/brindlex                              a link to it
#   share/applications/dev.brindlex.app.desktop
#   share/icons/hicolor/<size>/apps/dev.brindlex.app.png, scalable/apps/dev.brindlex.app.svg
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
pkg_check_modules(GDK_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)

# Before anything is installed: a prefix the desktop entry's Exec line could not name as it is.
install(CODE [[
  if(CMAKE_INSTALL_PREFIX MATCHES "[\"`$\\\\%]")
    message(FATAL_ERROR "The desktop entry cannot name an executable under ${CMAKE_INSTALL_PREFIX}: choose a prefix without \", `, $, \\ or %")
  endif()
]])

set(BRINDLEX_ICON_SOURCE ${CMAKE_SOURCE_DIR}/icons/icon.svg)
set(BRINDLEX_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
# File name, pixels, hicolor folder.
set(BRINDLEX_ICON_SIZES
  "32x32.png|32|32x32"
  "128x128.png|128|128x128"
  "128x128@2x.png|256|128x128@2,256x256"
  "icon.png|512|512x512")
set(BRINDLEX_ICON_FILES)
foreach(entry ${BRINDLEX_ICON_SIZES})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 pixels)
  list(GET parts 2 folders)
  add_custom_command(OUTPUT ${BRINDLEX_ICON_DIR}/${name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${BRINDLEX_ICON_DIR}
    COMMAND ${RSVG_CONVERT} --width ${pixels} --height ${pixels} --output ${BRINDLEX_ICON_DIR}/${name} ${BRINDLEX_ICON_SOURCE}
    DEPENDS ${BRINDLEX_ICON_SOURCE}
    COMMENT "Rendering icons/${name}"
    VERBATIM)
  list(APPEND BRINDLEX_ICON_FILES ${BRINDLEX_ICON_DIR}/${name})
  string(REPLACE "," ";" folders "${folders}")
  foreach(folder ${folders})
    install(FILES ${BRINDLEX_ICON_DIR}/${name} DESTINATION share/icons/hicolor/${folder}/apps RENAME dev.brindlex.app.png)
  endforeach()
endforeach()
add_custom_target(brindlex_icons ALL DEPENDS ${BRINDLEX_ICON_FILES})
install(FILES ${BRINDLEX_ICON_SOURCE} DESTINATION share/icons/hicolor/scalable/apps RENAME dev.brindlex.app.svg)

# Host tool, built for the machine that builds.
add_executable(brindlex_icon_rgba ${CMAKE_SOURCE_DIR}/tools/icon_rgba/icon_rgba.cpp)
target_link_libraries(brindlex_icon_rgba PRIVATE PkgConfig::GDK_PIXBUF)
set_target_properties(brindlex_icon_rgba PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
set(BRINDLEX_WINDOW_ICON_CPP ${BRINDLEX_GENERATED_DIR}/config/window_icon.cpp)
add_custom_command(OUTPUT ${BRINDLEX_WINDOW_ICON_CPP}
  COMMAND brindlex_icon_rgba ${BRINDLEX_ICON_DIR}/32x32.png ${BRINDLEX_WINDOW_ICON_CPP}
  DEPENDS ${BRINDLEX_ICON_DIR}/32x32.png brindlex_icon_rgba
  COMMENT "Turning icons/32x32.png into the window icon's RGBA"
  VERBATIM)
target_sources(brindlex_core PRIVATE ${BRINDLEX_WINDOW_ICON_CPP})

install(TARGETS brindlex RUNTIME DESTINATION lib/Brindlex)
# The link and the desktop entry name the executable under the prefix given at install time.
install(CODE "set(BRINDLEX_DESKTOP_TEMPLATE \"${CMAKE_SOURCE_DIR}/icons/dev.brindlex.app.desktop.in\")")
install(CODE [[
  set(prefix "${CMAKE_INSTALL_PREFIX}")
  set(BRINDLEX_EXECUTABLE "${prefix}/lib/Brindlex/brindlex")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${prefix}/bin")
  file(CREATE_LINK ../lib/Brindlex/brindlex "$ENV{DESTDIR}${prefix}/bin/brindlex" SYMBOLIC)
  message(STATUS "Installing: $ENV{DESTDIR}${prefix}/bin/brindlex")
  configure_file("${BRINDLEX_DESKTOP_TEMPLATE}" "$ENV{DESTDIR}${prefix}/share/applications/dev.brindlex.app.desktop" @ONLY)
  message(STATUS "Installing: $ENV{DESTDIR}${prefix}/share/applications/dev.brindlex.app.desktop")
]])
