# Cross-process synchronisation: the named semaphore and the file lock
# (qx_port_sync).
# Included from common/port/CMakeLists.txt.
if(WIN32)
  set(_qx_sync_side named_semaphore_win32.cc file_lock_win32.cc)
else()
  set(_qx_sync_side named_semaphore_posix.cc file_lock_posix.cc)
endif()
add_library(qx_port_sync STATIC named_semaphore.cc ${_qx_sync_side})
target_include_directories(qx_port_sync PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(qx_port_sync PRIVATE qx_warnings)
set_target_properties(qx_port_sync PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

qx_add_test(NAME named_semaphore_test SOURCES named_semaphore_test.cc LIBS qx_port_sync qx_test_child)
qx_add_test(NAME file_lock_test SOURCES file_lock_test.cc LIBS qx_port_sync qx_port qx_test_child)
