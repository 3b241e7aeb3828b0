# The set-up scripts' own parts: the Debian mirror read from the machine's apt sources.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME scripts_debian_mirror COMMAND ${Python3_EXECUTABLE} -B ${CMAKE_CURRENT_SOURCE_DIR}/lib/test_debian_mirror.py)
