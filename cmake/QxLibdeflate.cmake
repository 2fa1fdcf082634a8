# libdeflate's decompressor, which reads small deflated archive entries in one
# call, as one static target qx_libdeflate for every build (native, sanitizers,
# fuzzing and both Windows toolchains), compiled from the source that
# scripts/setup fetched. Its compressor, gzip and zlib wrappers are left out.
set(QX_LIBDEFLATE_SRC "${QX_DEPS_DIR}/libdeflate" CACHE PATH "Prepared libdeflate source folder")
if(NOT EXISTS "${QX_LIBDEFLATE_SRC}/lib/deflate_decompress.c")
  message(FATAL_ERROR "libdeflate source not found in ${QX_LIBDEFLATE_SRC}; run scripts/setup")
endif()
add_library(qx_libdeflate STATIC
  ${QX_LIBDEFLATE_SRC}/lib/deflate_decompress.c
  ${QX_LIBDEFLATE_SRC}/lib/utils.c
  ${QX_LIBDEFLATE_SRC}/lib/x86/cpu_features.c
  ${QX_LIBDEFLATE_SRC}/lib/arm/cpu_features.c)
target_include_directories(qx_libdeflate SYSTEM PUBLIC ${QX_LIBDEFLATE_SRC})
set_target_properties(qx_libdeflate PROPERTIES C_VISIBILITY_PRESET hidden POSITION_INDEPENDENT_CODE ON)
# Third-party code: warnings visible, never fatal (as for the ZIP library).
target_compile_options(qx_libdeflate PRIVATE -Wall -Wno-error)
