# The ZIP library: minizip's ioapi/unzip/zip built as a static library from the
# source that scripts/setup fetched (with traditional decryption enabled).
set(QX_MINIZIP_SRC "${QX_DEPS_DIR}/minizip" CACHE PATH "Prepared minizip source folder")
if(NOT EXISTS "${QX_MINIZIP_SRC}/unzip.c")
  message(FATAL_ERROR "minizip source not found in ${QX_MINIZIP_SRC}; run scripts/setup")
endif()
set(_mz_sources ${QX_MINIZIP_SRC}/ioapi.c ${QX_MINIZIP_SRC}/unzip.c ${QX_MINIZIP_SRC}/zip.c)
if(WIN32)
  list(APPEND _mz_sources ${QX_MINIZIP_SRC}/iowin32.c)
endif()
add_library(qx_minizip STATIC ${_mz_sources})
target_include_directories(qx_minizip SYSTEM PUBLIC ${QX_MINIZIP_SRC})
target_link_libraries(qx_minizip PUBLIC ZLIB::ZLIB)
# Third-party code: its warnings stay visible in the build log (a type
# mismatch hidden here once made the encryption differ between builds) but
# never fail the build, whatever QX_WERROR says for our own code.
target_compile_options(qx_minizip PRIVATE -Wall -Wno-error)
if(NOT WIN32)
  target_compile_definitions(qx_minizip PRIVATE _FILE_OFFSET_BITS=64 _LARGEFILE64_SOURCE)
endif()
