# A development build: configures with -DBRINDLEX_DEV_SERVER=ON in FOLDER, then builds and runs
# the page-origin check there (the development server's origin admitted, the embedded files'
# not), and checks that Vite's development server (`npm run dev` in ui/) serves on exactly that
# origin. Run by the test shell_dev_build (tests/cmake/shell.cmake).
# A test build, since the origin check is one of its tests.
set(options -DBRINDLEX_DEV_SERVER=ON -DBRINDLEX_TEST_BUILD=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo)
if(LAUNCHER)
  list(APPEND options -DCMAKE_C_COMPILER_LAUNCHER=${LAUNCHER} -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${FOLDER} -G ${GENERATOR} ${options}
  RESULT_VARIABLE configured OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "the development build does not configure:\n${output}")
endif()
file(READ ${FOLDER}/generated/config/build_settings.h settings)
if(NOT settings MATCHES "kDevServer = true;")
  message(FATAL_ERROR "the development build's settings do not name the development server:\n${settings}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${FOLDER} --target brindlex_page_origins_check
  RESULT_VARIABLE built OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the development build's origin check does not build:\n${output}")
endif()
execute_process(COMMAND ${FOLDER}/tests/brindlex_page_origins_check RESULT_VARIABLE passed)
if(NOT passed EQUAL 0)
  message(FATAL_ERROR "the development build's origin check failed")
endif()

# The origin the window loads is the one Vite's own resolved configuration serves on.
file(READ ${SOURCE}/config/page_origins.h origins)
string(REGEX MATCH "kDevServerOrigin = \"([^\"]+)\"" found "${origins}")
set(window_origin "${CMAKE_MATCH_1}")
execute_process(COMMAND ${SOURCE}/scripts/with_node.sh node --input-type=module -e
    "const vite = await import('vite'); const c = await vite.resolveConfig({}, 'serve'); console.log('http://' + c.server.host + ':' + c.server.port + ' ' + c.server.strictPort)"
  WORKING_DIRECTORY ${SOURCE}/ui RESULT_VARIABLE resolved OUTPUT_VARIABLE served ERROR_VARIABLE problem
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT resolved EQUAL 0 OR NOT served STREQUAL "${window_origin} true")
  message(FATAL_ERROR "Vite's development server (${served}${problem}) is not the window's ${window_origin} on a fixed port")
endif()
