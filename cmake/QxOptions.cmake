# Build-wide switches and facts about the target.
option(QX_WERROR "Treat warnings as errors" ON)
option(QX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(QX_FUZZ "Build the fuzz targets as libFuzzer programs (clang only)" OFF)
option(QX_BUILD_BENCHMARKS "Build the benchmarks (native only)" OFF)
set(QX_DEPS_DIR "$ENV{HOME}/.cache/quellix" CACHE PATH
    "Folder where scripts/setup keeps fetched third-party sources")

if(WIN32)
  set(QX_PLATFORM_WIN32 ON)
else()
  set(QX_PLATFORM_WIN32 OFF)
endif()

# Tests run where the build can execute its programs: natively, or through an
# emulator (wine) for the win64 build. The i686 build is only built and checked.
if(NOT CMAKE_CROSSCOMPILING OR CMAKE_CROSSCOMPILING_EMULATOR)
  set(QX_CAN_RUN_TESTS ON)
else()
  set(QX_CAN_RUN_TESTS OFF)
endif()

if(QX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(MINGW)
  # Self-contained programs: no libstdc++/libgcc/winpthread DLLs to ship.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

if(QX_FUZZ)
  # Coverage and sanitizers in every library, so that the fuzz targets see
  # into the code under test (not only into their own file).
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# A compiler cache, when the machine has one (scripts/setup installs it):
# rebuilds in another checkout of the same source reuse the objects (paths
# below the checkout hashed relative to it, and the build folder left out of
# the hash even for objects with debug information). The sloppiness lets it
# cache the test files compiled with the shared precompiled header (QxTest):
# that header's build is cached too, so a later build gets the same bytes.
find_program(QX_CCACHE ccache)
if(QX_CCACHE)
  set(_qx_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${QX_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${_qx_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_qx_launcher})
endif()
