# The native include graph: the foundation, util, config and the platform include only what lies
# below them, nothing includes the application's wiring, the modules form no circle, and the
# desktop libraries' headers stay in platform/ (tests/lib/test_include_graph.py).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME native_include_graph
  COMMAND ${Python3_EXECUTABLE} -B ${CMAKE_CURRENT_SOURCE_DIR}/lib/test_include_graph.py ${CMAKE_SOURCE_DIR})
