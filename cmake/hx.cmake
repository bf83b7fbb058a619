# Helpers shared by every program folder.

set(HX_DIST "${CMAKE_SOURCE_DIR}/dist" CACHE PATH "Installed form the hub expects")

# hx_program(<exe-name> HUB|TOOL|TEST SOURCES ... [LIBS ...] [CONSOLE])
# The hub goes to dist/, every other program to dist/tools/, test-only programs
# stay in the build tree.
function(hx_program name kind)
  cmake_parse_arguments(P "CONSOLE" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  target_link_options(${name} PRIVATE -municode)
  if(NOT P_CONSOLE)
    target_link_options(${name} PRIVATE -mwindows)
  endif()
  if(kind STREQUAL "HUB")
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${HX_DIST}")
  elseif(kind STREQUAL "TOOL")
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${HX_DIST}/tools")
  else()
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/testbin")
  endif()
endfunction()

# hx_gtest(<name> SOURCES ... LIBS ...): one GoogleTest executable, one CTest entry.
function(hx_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/testbin")
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
endfunction()
