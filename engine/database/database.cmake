# The signature database, its indexes and lookups, the pest information and
# the eviction thread. Included from engine/CMakeLists.txt.
if(WIN32)
  set(_qx_thread_side win32)
else()
  set(_qx_thread_side posix)
endif()
find_package(Threads REQUIRED)

add_library(qx_engine_database STATIC
  ${CMAKE_CURRENT_LIST_DIR}/dat_file_reader.cc
  ${CMAKE_CURRENT_LIST_DIR}/hash_index.cc
  ${CMAKE_CURRENT_LIST_DIR}/periodic_thread_${_qx_thread_side}.cc
  ${CMAKE_CURRENT_LIST_DIR}/pest_database.cc
  ${CMAKE_CURRENT_LIST_DIR}/pest_info_table.cc)
target_include_directories(qx_engine_database PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(qx_engine_database PUBLIC qx_formats qx_port Threads::Threads PRIVATE qx_warnings)
set_target_properties(qx_engine_database PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

qx_add_test(NAME engine_database_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/dat_file_reader_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/hash_index_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/pest_database_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/pest_info_table_test.cc
  LIBS qx_engine_database qx_zq_encoder)
