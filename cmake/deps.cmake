# Third-party pieces, all from Debian: header-only libraries through a folder of
# symlinks (never /usr/include itself, which would pull glibc headers into the
# cross build), and RE2, qrcodegen, libjpeg-turbo and GoogleTest built here for
# mingw from the sources scripts/setup fetched.

set(HX_SRC_CACHE "$ENV{HOME}/.cache/hexiu/src" CACHE PATH "Fetched third-party sources")

set(HX_SYSDEPS "${CMAKE_BINARY_DIR}/sysdeps/include")
file(MAKE_DIRECTORY "${HX_SYSDEPS}")
foreach(dir nlohmann boost stb)
  if(NOT EXISTS "${HX_SYSDEPS}/${dir}")
    if(NOT EXISTS "/usr/include/${dir}")
      message(FATAL_ERROR "/usr/include/${dir} is missing: run scripts/setup")
    endif()
    file(CREATE_LINK "/usr/include/${dir}" "${HX_SYSDEPS}/${dir}" SYMBOLIC)
  endif()
endforeach()

add_library(hx_sysdeps INTERFACE)
target_include_directories(hx_sysdeps SYSTEM INTERFACE "${HX_SYSDEPS}" "${HX_SYSDEPS}/stb")
# stb is compiled once (frame/stb) without its FILE* entry points; every file
# sees its declarations the same way.
target_compile_definitions(hx_sysdeps INTERFACE
  BOOST_ALL_NO_LIB BOOST_ASIO_NO_DEPRECATED STBI_WINDOWS_UTF8 STBIW_WINDOWS_UTF8 STBI_NO_STDIO STBI_WRITE_NO_STDIO)

# RE2
if(NOT EXISTS "${HX_SRC_CACHE}/re2/CMakeLists.txt")
  message(FATAL_ERROR "RE2 source missing in ${HX_SRC_CACHE}/re2: run scripts/setup")
endif()
set(RE2_BUILD_TESTING OFF CACHE BOOL "" FORCE)
set(BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)
add_subdirectory("${HX_SRC_CACHE}/re2" "${CMAKE_BINARY_DIR}/_deps/re2" EXCLUDE_FROM_ALL SYSTEM)

# qrcodegen
if(NOT EXISTS "${HX_SRC_CACHE}/qrcodegen/cpp/qrcodegen.cpp")
  message(FATAL_ERROR "qrcodegen source missing in ${HX_SRC_CACHE}/qrcodegen: run scripts/setup")
endif()
add_library(qrcodegen STATIC EXCLUDE_FROM_ALL "${HX_SRC_CACHE}/qrcodegen/cpp/qrcodegen.cpp")
target_include_directories(qrcodegen SYSTEM PUBLIC "${HX_SRC_CACHE}/qrcodegen/cpp")

# libjpeg-turbo (hx-img's JPEG codec), with its SIMD code
include(${CMAKE_CURRENT_LIST_DIR}/libjpeg-turbo.cmake)

# GoogleTest
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/_deps/googletest" EXCLUDE_FROM_ALL SYSTEM)

# Window and graphics DLLs load at their first call.
include(${CMAKE_CURRENT_LIST_DIR}/delayload.cmake)
