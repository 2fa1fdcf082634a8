# qx_add_test(NAME <name> SOURCES <files...> [LIBS <targets...>])
# Builds a googletest program and registers it with ctest in every build that
# can run it (natively, or under wine in the win64 build). The i686 build,
# which runs nothing, has no googletest and builds no test programs.
#
# Every test program of a GCC build reuses one precompiled googletest header
# (parsing it is most of a small test file's compile time). QX_TEST_PCH=OFF
# compiles each file from the headers instead.
option(QX_TEST_PCH "Precompile the googletest header once for every test program (GCC)" ON)
set(QX_USE_TEST_PCH OFF)
# The test programs' own files are compiled for a quick build (-Og: a quarter
# less compile time than -O2); the code under test keeps the build's level.
set(QX_TEST_OPTIMIZE)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(QX_TEST_OPTIMIZE -Og)
endif()
if(QX_HAVE_GTEST AND QX_TEST_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(QX_USE_TEST_PCH ON)
  # A program like the tests (built with the same options: executables are
  # position-independent natively), with no test of its own.
  add_executable(qx_test_pch EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/test_pch.cc)
  target_link_libraries(qx_test_pch PRIVATE GTest::gtest GTest::gtest_main qx_warnings)
  target_compile_options(qx_test_pch PRIVATE -Winvalid-pch ${QX_TEST_OPTIMIZE})
  target_precompile_headers(qx_test_pch PRIVATE
    <gtest/gtest.h> <algorithm> <atomic> <chrono> <cstdint> <cstring> <functional> <map> <memory>
    <set> <string> <thread> <utility> <vector>)
endif()

function(qx_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT QX_HAVE_GTEST)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main qx_warnings)
  target_compile_options(${T_NAME} PRIVATE ${QX_TEST_OPTIMIZE})
  if(QX_USE_TEST_PCH)
    # -Winvalid-pch: a file the header cannot serve (other options or macros)
    # fails the build instead of quietly compiling slowly.
    target_precompile_headers(${T_NAME} REUSE_FROM qx_test_pch)
    target_compile_options(${T_NAME} PRIVATE -Winvalid-pch)
  endif()
  if(QX_CAN_RUN_TESTS)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_brief=1)
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT 600)
  endif()
endfunction()

# Long tests carry a COST (their seconds under wine, roughly): ctest starts
# the costliest test that can run first, so on a fresh build (no timings of
# its own yet) the long chain of tests holding the settings lock starts at
# once instead of last.
#
# Tests that write the machine settings share one store under wine (the real
# registry of the build's prefix): they must not run at the same time.
set(QX_SETTINGS_LOCK quellix_machine_settings)

# Tests that install a global keyboard hook (the sample keyboard monitor) or
# count the modules a keystroke pulls into a process (the keylogger
# detector's quick checks) must not run at the same time: one's hook is the
# other's finding.
set(QX_KEYBOARD_HOOK_LOCK quellix_keyboard_hook)

# Tests that start the sample pest and tests that run a memory scanner must
# not run at the same time: one test's scanner (acting on its own, with the
# real main program behind it) ends another test's pest and quarantines the
# pest's file, the build's own samplepest.exe among them.
set(QX_SAMPLE_PEST_LOCK quellix_sample_pest)
