# The window and graphics DLLs are delay-loaded in every program.
#
# Most `ai` commands and every control-channel request run without a window,
# yet a plain import of user32, gdi32, comctl32 or shell32 costs each start
# their initialisation (comctl32 registers its classes, which under Wine brings
# up the display driver and the desktop process): several times the cost of
# starting a bare executable. With delay-import libraries a DLL is loaded at
# the first call into it, so only the paths that draw pay for it.
#
# The delay-import libraries are made here from MinGW's own import libraries
# (every function they thunk) and placed in a folder that is searched before
# the toolchain's, so `-luser32` and friends in the targets stay as they are.

set(HX_DELAY_DLLS user32 gdi32 comctl32 comdlg32 shell32 shcore imm32 msimg32 dwmapi uxtheme ole32 oleaut32 winhttp
  CACHE STRING "System DLLs loaded at their first call")
# Certificates, WinINet and the security packages bring the window DLLs in
# with them under Wine, and the IP helper its name services; only a
# connection's TLS, the system proxy switch or an address listing needs
# them, never a machine command's start. Added outside the cached list so
# that a configured build tree picks them up too.
list(APPEND HX_DELAY_DLLS crypt32 wininet secur32 iphlpapi ws2_32 mswsock bcrypt advapi32)
list(REMOVE_DUPLICATES HX_DELAY_DLLS)
set(HX_DELAY_DIR "${CMAKE_BINARY_DIR}/delaylib")
file(MAKE_DIRECTORY "${HX_DELAY_DIR}")

find_program(HX_NM NAMES ${TOOLCHAIN_PREFIX}-nm x86_64-w64-mingw32-nm REQUIRED)
find_program(HX_DLLTOOL NAMES ${TOOLCHAIN_PREFIX}-dlltool x86_64-w64-mingw32-dlltool REQUIRED)

foreach(dll ${HX_DELAY_DLLS})
  set(out "${HX_DELAY_DIR}/lib${dll}.a")
  if(EXISTS "${out}")
    continue()
  endif()
  find_library(HX_IMPLIB_${dll} NAMES lib${dll}.a NO_CACHE REQUIRED)
  execute_process(COMMAND ${HX_NM} "${HX_IMPLIB_${dll}}" OUTPUT_VARIABLE syms RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot list ${HX_IMPLIB_${dll}}")
  endif()
  # Functions are the names with a code thunk (" T name"); names imported
  # only through __imp_ are data, which a delay-import cannot serve.
  string(REGEX MATCHALL "[0-9a-f]+ T [A-Za-z_][A-Za-z0-9_@]*" lines "${syms}")
  set(names "")
  foreach(l ${lines})
    string(REGEX REPLACE "^[0-9a-f]+ T " "" n "${l}")
    list(APPEND names "${n}")
  endforeach()
  list(REMOVE_DUPLICATES names)
  list(JOIN names "\n" body)
  set(def "${HX_DELAY_DIR}/${dll}.def")
  file(WRITE "${def}" "LIBRARY ${dll}.dll\nEXPORTS\n${body}\n")
  execute_process(COMMAND ${HX_DLLTOOL} -d "${def}" -D "${dll}.dll" -y "${out}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    file(REMOVE "${out}")
    message(FATAL_ERROR "dlltool could not make the delay-import library of ${dll}")
  endif()
endforeach()

add_link_options("-L${HX_DELAY_DIR}")
# The loader helper the delay-import thunks call; last on every link line.
string(APPEND CMAKE_CXX_STANDARD_LIBRARIES " -ldelayimp -lkernel32")
string(APPEND CMAKE_C_STANDARD_LIBRARIES " -ldelayimp -lkernel32")

# A delay-import library of a DLL that exists nowhere: the unit tests call
# into it to take the path of a load that fails, through the real helper.
set(HX_DELAY_ABSENT "${HX_DELAY_DIR}/test-absent/libhx_absent_dll.a")
if(NOT EXISTS "${HX_DELAY_ABSENT}")
  file(MAKE_DIRECTORY "${HX_DELAY_DIR}/test-absent")
  file(WRITE "${HX_DELAY_DIR}/test-absent/absent.def" "LIBRARY hx-absent-for-tests.dll\nEXPORTS\nHxAbsentProbe\n")
  execute_process(COMMAND ${HX_DLLTOOL} -d "${HX_DELAY_DIR}/test-absent/absent.def" -D hx-absent-for-tests.dll
                          -y "${HX_DELAY_ABSENT}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    file(REMOVE "${HX_DELAY_ABSENT}")
    message(FATAL_ERROR "dlltool could not make the delay-import library of the absent test DLL")
  endif()
endif()
add_library(hx_absent_dll STATIC IMPORTED GLOBAL)
set_target_properties(hx_absent_dll PROPERTIES IMPORTED_LOCATION "${HX_DELAY_ABSENT}")
