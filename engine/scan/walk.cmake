# The folder walk, the archive scan and the scan control (pause, async).
if(TARGET qx_port AND TARGET qx_zip AND TARGET qx_port_sync)
  add_library(qx_scan_walk STATIC
    ${CMAKE_CURRENT_LIST_DIR}/archive_scan.cc
    ${CMAKE_CURRENT_LIST_DIR}/directory_walk.cc
    ${CMAKE_CURRENT_LIST_DIR}/export_text.cc
    ${CMAKE_CURRENT_LIST_DIR}/scan_callbacks.cc
    ${CMAKE_CURRENT_LIST_DIR}/scan_control.cc)
  target_include_directories(qx_scan_walk PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(qx_scan_walk PUBLIC qx_port qx_port_directory qx_zip qx_port_sync qx_scan_masks PRIVATE qx_warnings)
  set_target_properties(qx_scan_walk PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  qx_add_test(NAME scan_walk_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/directory_walk_test.cc ${CMAKE_CURRENT_LIST_DIR}/archive_scan_test.cc
    LIBS qx_scan_walk qx_exclusions)
endif()
