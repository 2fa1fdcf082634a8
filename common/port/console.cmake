# Standard-stream facts for the command-line tools.
if(WIN32)
  add_library(qx_port_console STATIC ${CMAKE_CURRENT_LIST_DIR}/console_win32.cc)
else()
  add_library(qx_port_console STATIC ${CMAKE_CURRENT_LIST_DIR}/console_posix.cc)
endif()
target_include_directories(qx_port_console PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(qx_port_console PRIVATE qx_warnings)
