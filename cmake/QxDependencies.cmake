# Third-party libraries: googletest (built from source for every target),
# zlib, the ZIP library and libdeflate built from the fetched sources, SQLite,
# Google Benchmark.

# googletest: Debian ships its sources; building them here gives one copy
# that works natively, under the sanitizers and cross-compiled.
set(QX_GTEST_SRC /usr/src/googletest CACHE PATH "googletest source folder")
if(QX_CAN_RUN_TESTS AND EXISTS ${QX_GTEST_SRC}/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${QX_GTEST_SRC} ${CMAKE_BINARY_DIR}/_deps/googletest EXCLUDE_FROM_ALL SYSTEM)
  set(QX_HAVE_GTEST ON)
else()
  set(QX_HAVE_GTEST OFF)
endif()

# The Windows programs carry zlib inside them: a Windows machine has no
# zlib1.dll (wine does, which would hide a missing one in the tests).
if(MINGW)
  set(ZLIB_USE_STATIC_LIBS ON)
endif()
find_package(ZLIB REQUIRED)

include(QxMinizip)
include(QxLibdeflate)
include(QxSqlite)

if(QX_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
