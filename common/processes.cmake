# The process lister (ProcessEnumerator) and GetProcessFilename, built into
# the engine, the memory scanner and the keylogger detector. Included from
# common/CMakeLists.txt.
if(WIN32)
  set(_qx_processes_platform process_enumerator_win32.cc)
  set(_qx_test_child test_child_process_win32.cc)
else()
  set(_qx_processes_platform process_enumerator_posix.cc)
  set(_qx_test_child test_child_process_posix.cc)
endif()
add_library(qx_processes STATIC process_enumerator.cc process_filename.cc ${_qx_processes_platform})
target_include_directories(qx_processes PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(qx_processes PRIVATE qx_warnings)
# Linked into the engine library: keep its symbols out of the export table.
set_target_properties(qx_processes PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

# Starting child processes from tests (used by tests only).
add_library(qx_test_child STATIC ${_qx_test_child})
target_include_directories(qx_test_child PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(qx_test_child PRIVATE qx_warnings)

qx_add_test(NAME process_filename_test SOURCES process_filename_test.cc LIBS qx_processes qx_test_child)
