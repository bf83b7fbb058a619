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

# hx_gtest(<name> SOURCES ... LIBS ...): one GoogleTest executable whose test
# cases CTest lists one by one, so that `ctest -j` spreads the slow ones over
# the cores. The list is read when CTest starts (through Wine, which needs the
# prefix scripts/test makes, not at build time) and read again only after the
# executable changes.
include(GoogleTest)

# Test cases run at once share one wineserver and one display. Those that
# would see each other there (a window found by a class another test's
# windows also have) take a CTest lock: pairs of a regular expression over
# "<exe>.<Suite>.<Case>" and the lock's name.
set(HX_GTEST_LOCKS
  [[^frame_tests\.(WinHelpers|TrayIcon)\.]] window-class-HxFrameTestWnd
)

function(hx_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/testbin")
  gtest_discover_tests(${name} TEST_PREFIX "${name}." EXTRA_ARGS --gtest_color=no
                       DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  # Read by CTest after the listing above, which leaves the names in ${name}_TESTS.
  set(rules "")
  set(pairs ${HX_GTEST_LOCKS})
  while(pairs)
    list(POP_FRONT pairs re lock)
    string(APPEND rules "  if(t MATCHES [==[${re}]==])\n    list(APPEND locks ${lock})\n  endif()\n")
  endwhile()
  string(CONCAT script "foreach(t IN LISTS ${name}_TESTS)\n  set(locks \"\")\n${rules}"
         "  if(locks)\n    set_tests_properties(\"\${t}\" PROPERTIES RESOURCE_LOCK \"\${locks}\")\n  endif()\n"
         "endforeach()\n")
  file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/${name}_locks.cmake" "${script}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${CMAKE_CURRENT_BINARY_DIR}/${name}_locks.cmake")
endfunction()
