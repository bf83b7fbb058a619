# libjpeg-turbo from Debian's source package (scripts/setup fetches it), built
# here for mingw as one static library with its x86-64 SIMD code (NASM, win64
# objects). Only the libjpeg API: no TurboJPEG wrapper, no programs, no
# 12-bit samples, no arithmetic coding. Linked only by the programs that ask
# for the target `hx_jpeg`.

set(HX_JPEG_SRC "${HX_SRC_CACHE}/libjpeg-turbo")
if(NOT EXISTS "${HX_JPEG_SRC}/jpeglib.h" OR NOT EXISTS "${HX_JPEG_SRC}/simd/x86_64/jsimd.c")
  message(FATAL_ERROR "libjpeg-turbo source missing in ${HX_JPEG_SRC}: run scripts/setup")
endif()

find_program(HX_NASM nasm)
if(NOT HX_NASM)
  message(FATAL_ERROR "nasm is missing: run scripts/setup")
endif()
set(CMAKE_ASM_NASM_COMPILER "${HX_NASM}")
set(CMAKE_ASM_NASM_OBJECT_FORMAT win64)
enable_language(ASM_NASM)

# The version the package states, for jconfig.h and jversion.h.
file(STRINGS "${HX_JPEG_SRC}/CMakeLists.txt" _jv REGEX "^set\\(VERSION [0-9.]+\\)")
string(REGEX REPLACE "^set\\(VERSION ([0-9.]+)\\)" "\\1" _jver "${_jv}")
if(NOT _jver MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "cannot read libjpeg-turbo's version from ${HX_JPEG_SRC}/CMakeLists.txt")
endif()
math(EXPR _jnum "${CMAKE_MATCH_1} * 1000000 + ${CMAKE_MATCH_2} * 1000 + ${CMAKE_MATCH_3}")

set(HX_JPEG_GEN "${CMAKE_BINARY_DIR}/_deps/libjpeg-turbo")
file(MAKE_DIRECTORY "${HX_JPEG_GEN}")
set(VERSION "${_jver}")
set(LIBJPEG_TURBO_VERSION_NUMBER "${_jnum}")
set(JPEG_LIB_VERSION 62)
set(BITS_IN_JSAMPLE 8)
set(C_ARITH_CODING_SUPPORTED OFF)
set(D_ARITH_CODING_SUPPORTED OFF)
set(MEM_SRCDST_SUPPORTED ON)
set(WITH_SIMD ON)
set(BUILD "debian")
set(INLINE "inline __attribute__((always_inline))")
set(THREAD_LOCAL "__thread")
set(SIZE_T 8)
set(HAVE_BUILTIN_CTZL OFF)  # unsigned long is 4 bytes on win64
set(HAVE_INTRIN_H ON)
set(COPYRIGHT_YEAR "1991-2023")
set(_saved_project_name "${CMAKE_PROJECT_NAME}")
set(CMAKE_PROJECT_NAME libjpeg-turbo)
configure_file("${HX_JPEG_SRC}/win/jconfig.h.in" "${HX_JPEG_GEN}/jconfig.h")
configure_file("${HX_JPEG_SRC}/jconfigint.h.in" "${HX_JPEG_GEN}/jconfigint.h")
configure_file("${HX_JPEG_SRC}/jversion.h.in" "${HX_JPEG_GEN}/jversion.h")
set(CMAKE_PROJECT_NAME "${_saved_project_name}")
foreach(v VERSION LIBJPEG_TURBO_VERSION_NUMBER JPEG_LIB_VERSION BITS_IN_JSAMPLE C_ARITH_CODING_SUPPORTED
          D_ARITH_CODING_SUPPORTED MEM_SRCDST_SUPPORTED WITH_SIMD BUILD INLINE THREAD_LOCAL SIZE_T
          HAVE_BUILTIN_CTZL HAVE_INTRIN_H COPYRIGHT_YEAR)
  unset(${v})
endforeach()

set(_jsrc jcapimin.c jcapistd.c jccoefct.c jccolor.c jcdctmgr.c jchuff.c
  jcicc.c jcinit.c jcmainct.c jcmarker.c jcmaster.c jcomapi.c jcparam.c
  jcphuff.c jcprepct.c jcsample.c jctrans.c jdapimin.c jdapistd.c jdatadst.c
  jdatasrc.c jdcoefct.c jdcolor.c jddctmgr.c jdhuff.c jdicc.c jdinput.c
  jdmainct.c jdmarker.c jdmaster.c jdmerge.c jdphuff.c jdpostct.c jdsample.c
  jdtrans.c jerror.c jfdctflt.c jfdctfst.c jfdctint.c jidctflt.c jidctfst.c
  jidctint.c jidctred.c jquant1.c jquant2.c jutils.c jmemmgr.c jmemnobs.c
  simd/x86_64/jsimd.c)
set(_jasm jsimdcpu jfdctflt-sse jccolor-sse2 jcgray-sse2 jchuff-sse2
  jcphuff-sse2 jcsample-sse2 jdcolor-sse2 jdmerge-sse2 jdsample-sse2
  jfdctfst-sse2 jfdctint-sse2 jidctflt-sse2 jidctfst-sse2 jidctint-sse2
  jidctred-sse2 jquantf-sse2 jquanti-sse2 jccolor-avx2 jcgray-avx2
  jcsample-avx2 jdcolor-avx2 jdmerge-avx2 jdsample-avx2 jfdctint-avx2
  jidctint-avx2 jquanti-avx2)

set(_jfiles "")
foreach(f ${_jsrc})
  list(APPEND _jfiles "${HX_JPEG_SRC}/${f}")
endforeach()
file(GLOB _jinc "${HX_JPEG_SRC}/simd/nasm/*.inc" "${HX_JPEG_SRC}/simd/x86_64/*.asm")
foreach(f ${_jasm})
  set(a "${HX_JPEG_SRC}/simd/x86_64/${f}.asm")
  # The colour converters include their *ext.asm bodies.
  set_source_files_properties("${a}" PROPERTIES OBJECT_DEPENDS "${_jinc}")
  list(APPEND _jfiles "${a}")
endforeach()

add_library(hx_jpeg STATIC EXCLUDE_FROM_ALL ${_jfiles})
target_include_directories(hx_jpeg PRIVATE "${HX_JPEG_SRC}/simd/x86_64")
target_include_directories(hx_jpeg SYSTEM PUBLIC "${HX_JPEG_GEN}" "${HX_JPEG_SRC}")
target_compile_options(hx_jpeg PRIVATE
  $<$<COMPILE_LANGUAGE:C>:-w>
  $<$<COMPILE_LANGUAGE:ASM_NASM>:-DWIN64 -D__x86_64__ -I${HX_JPEG_SRC}/simd/nasm/ -I${HX_JPEG_SRC}/simd/x86_64/>)
