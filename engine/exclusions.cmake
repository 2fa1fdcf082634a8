# The exclusion list and its tamper stamp (qx_exclusions), included by
# engine/CMakeLists.txt. Portable code over the port layer.
add_library(qx_exclusions STATIC
  ${CMAKE_CURRENT_LIST_DIR}/exclusion_list.cc
  ${CMAKE_CURRENT_LIST_DIR}/tamper_stamp.cc)
target_link_libraries(qx_exclusions PUBLIC qx_folders qx_formats qx_port_sync PRIVATE qx_warnings)
set_target_properties(qx_exclusions PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

qx_add_test(NAME exclusion_list_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/exclusion_list_test.cc ${CMAKE_CURRENT_LIST_DIR}/tamper_stamp_test.cc
  LIBS qx_exclusions qx_port_directory)
if(QX_CAN_RUN_TESTS AND TARGET exclusion_list_test)
  set_tests_properties(exclusion_list_test PROPERTIES RESOURCE_LOCK ${QX_SETTINGS_LOCK})
endif()

# Several processes changing and reloading one list at once.
qx_add_test(NAME exclusion_list_process_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/exclusion_list_process_test.cc
  LIBS qx_exclusions qx_test_child)
