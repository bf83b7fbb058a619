# Helpers shared by every program folder. A folder of ours states its
# libraries with hx_library and its program with hx_program; warnings, unit
# tests and the icon resource come from here.

set(HX_DIST "${CMAKE_SOURCE_DIR}/dist" CACHE PATH "Installed form the hub expects")
find_package(Python3 COMPONENTS Interpreter REQUIRED)

# Our own code compiles without warnings at this level.
# Our own code builds warning-free; CI (CI set in the environment when the
# build is configured) turns any warning into an error so none lands.
# -Wrestrict is left out: GCC 12 reports it inside libstdc++'s own string
# concatenation (an optimiser false positive, not our code).
# -Wstringop-overflow, -Wstringop-overread and -Warray-bounds are left out for
# the same compiler: libstdc++ silences its own false positives of these in
# char_traits with diagnostic pragmas, which GCC 12 does not carry into a
# precompiled header (below), so they would be reported in our files.
set(HX_PCH_QUIET -Wno-stringop-overflow -Wno-stringop-overread -Wno-array-bounds)
set(HX_WARNINGS -Wall -Wextra -Wno-restrict ${HX_PCH_QUIET})
if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "" AND NOT "$ENV{CI}" STREQUAL "false")
  list(APPEND HX_WARNINGS -Werror)
endif()
# Sections start on page boundaries in the file as well as in memory. With
# the toolchain's default 512-byte file alignment Wine cannot map an image's
# sections from the file and reads every byte of them into memory at each
# start (several MiB for our programs); page-aligned, they are mapped and only
# the pages a run touches are read. Windows loads either form.
add_link_options(-Wl,--file-alignment=4096)

function(hx_warnings target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:C,CXX>:${HX_WARNINGS}>)
endfunction()

# The headers most of our C++ files parse (cmake/pch.h), precompiled once:
# each of our libraries and programs reuses hx_pch's, each unit-test
# executable hx_pch_tests' (which adds GoogleTest). The flags that matter to
# GCC (language, optimisation, definitions) are the same for all of them, and
# -Winvalid-pch fails a CI build the day they are not.
set(HX_PCH_SOURCE "${CMAKE_BINARY_DIR}/hx_pch.cpp")
file(WRITE "${HX_PCH_SOURCE}.in" "// The precompiled headers' own translation unit.\n")
configure_file("${HX_PCH_SOURCE}.in" "${HX_PCH_SOURCE}" COPYONLY)
foreach(pch hx_pch hx_pch_tests)
  add_library(${pch} STATIC "${HX_PCH_SOURCE}")
  target_link_libraries(${pch} PRIVATE hx_sysdeps)
endforeach()
hx_warnings(hx_pch)
target_link_libraries(hx_pch_tests PRIVATE GTest::gtest)
target_compile_options(hx_pch_tests PRIVATE ${HX_PCH_QUIET})
target_precompile_headers(hx_pch PRIVATE "${CMAKE_SOURCE_DIR}/cmake/pch.h")
target_precompile_headers(hx_pch_tests PRIVATE "${CMAKE_SOURCE_DIR}/cmake/pch_tests.h")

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
  [[^hxclip_tests\.ClipLive\.]] clipboard
  [[^hx_pass_tests\.Clipboard\.]] clipboard
)

function(hx_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} hx_sysdeps GTest::gtest GTest::gtest_main)
  target_precompile_headers(${name} REUSE_FROM hx_pch_tests)
  target_compile_options(${name} PRIVATE ${HX_PCH_QUIET})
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

# hx_folder_tests(<name> LIBS ...): the folder's tests/*_test.cpp as one
# GoogleTest executable <name>, when there are any.
function(hx_folder_tests name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  if(tests)
    hx_gtest(${name} SOURCES ${tests} LIBS ${T_LIBS})
  endif()
endfunction()

# hx_library(<name> SOURCES ... [LIBS ...] [TESTS]): a static library of ours;
# the repository root is on its users' include path, and a program folder's
# own too (its files include each other by plain name; the shared folders are
# left out because names such as list.h would hide the standard headers).
# TESTS: the folder's unit tests (<name>_tests) link it.
function(hx_library name)
  cmake_parse_arguments(L "TESTS" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_precompile_headers(${name} REUSE_FROM hx_pch)
  target_link_libraries(${name} PRIVATE hx_sysdeps)  # the precompiled header's headers and definitions
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  if(CMAKE_CURRENT_SOURCE_DIR MATCHES "/cmd/[^/]+$")
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  target_link_libraries(${name} PUBLIC ${L_LIBS})
  hx_warnings(${name})
  if(L_TESTS)
    hx_folder_tests(${name}_tests LIBS ${name})
  endif()
endfunction()

# The icon file under which each program's icon is installed, as its record
# in frame/programs.def names it: the name the hub's tool catalogue gives the
# tool's card (its own icon file, else the tool's id + ".ico"), in the tools
# folder where the hub looks first; the hub's own sits in its icons folder.
# A program with no record installs <exe-name>.ico.
execute_process(COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/suite.py icons
                OUTPUT_VARIABLE HX_ICON_NAMES RESULT_VARIABLE hx_suite_rc)
if(NOT hx_suite_rc EQUAL 0 OR HX_ICON_NAMES STREQUAL "")
  message(FATAL_ERROR "scripts/suite.py could not read frame/programs.def")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/frame/programs.def
                                                                ${CMAKE_SOURCE_DIR}/scripts/suite.py)

# hx_program(<exe-name> HUB|TOOL|TEST SOURCES ... [LIBS ...] [TEST_LIBS ...]
#            [ICON <script>] [CONSOLE])
# The hub goes to dist/, every other program to dist/tools/, test-only
# programs stay in the build tree. A hub or tool gets its folder's unit tests
# (<exe-name>_tests, dashes as underscores) linked with TEST_LIBS, and its
# icon: the script (icon/make_icon.py in the program's folder unless ICON
# names another) draws it under its name from HX_ICON_NAMES beside the
# program, and the same file becomes icon resource 1. Every hub and tool has
# one, so no card of the hub falls back to its drawn glyph.
function(hx_program name kind)
  cmake_parse_arguments(P "CONSOLE" "ICON" "SOURCES;LIBS;TEST_LIBS" ${ARGN})
  if(kind STREQUAL "HUB")
    set(out "${HX_DIST}")
  elseif(kind STREQUAL "TOOL")
    set(out "${HX_DIST}/tools")
  else()
    set(out "${CMAKE_BINARY_DIR}/testbin")
  endif()

  set(sources ${P_SOURCES})
  if(NOT P_ICON AND NOT kind STREQUAL "TEST")
    set(P_ICON icon/make_icon.py)
    if(NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${P_ICON}")
      message(FATAL_ERROR "${name}: every program ships its icon; draw it in ${CMAKE_CURRENT_SOURCE_DIR}/${P_ICON}")
    endif()
  endif()
  if(P_ICON)
    enable_language(RC)
    list(FIND HX_ICON_NAMES ${name} at)
    if(at GREATER_EQUAL 0)
      math(EXPR at "${at} + 1")
      list(GET HX_ICON_NAMES ${at} icon_name)
    else()
      set(icon_name "${name}.ico")
    endif()
    set(ico "${out}/${icon_name}")
    set(rc "${CMAKE_CURRENT_BINARY_DIR}/${name}.rc")
    add_custom_command(OUTPUT ${ico}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/${P_ICON} ${ico}
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${P_ICON} ${CMAKE_SOURCE_DIR}/scripts/gen/icon.py
      COMMENT "Drawing ${name}'s icon")
    file(WRITE ${rc} "1 ICON \"${ico}\"\n")
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${ico})
    list(APPEND sources ${rc})
  endif()

  add_executable(${name} ${sources})
  target_precompile_headers(${name} REUSE_FROM hx_pch)
  target_link_libraries(${name} PRIVATE hx_sysdeps)
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  target_link_options(${name} PRIVATE -municode)
  if(NOT P_CONSOLE)
    target_link_options(${name} PRIVATE -mwindows)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${out}")
  hx_warnings(${name})

  if(NOT kind STREQUAL "TEST")
    string(REPLACE "-" "_" tests "${name}_tests")
    hx_folder_tests(${tests} LIBS ${P_TEST_LIBS})
  endif()
endfunction()
