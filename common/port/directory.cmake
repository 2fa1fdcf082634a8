# Folder listings for the walks of the folder scans.
if(WIN32)
  add_library(qx_port_directory STATIC ${CMAKE_CURRENT_LIST_DIR}/directory_search_win32.cc)
else()
  add_library(qx_port_directory STATIC ${CMAKE_CURRENT_LIST_DIR}/directory_search_posix.cc)
endif()
target_include_directories(qx_port_directory PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(qx_port_directory PRIVATE qx_warnings)
qx_add_test(NAME directory_search_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/directory_search_test.cc LIBS qx_port_directory)
