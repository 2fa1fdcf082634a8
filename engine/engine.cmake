# The engine's core (qx_engine_core: state, life cycle, identification,
# records for the host), the stand-in host for its unit tests, and the
# shared library qxengine with its export table. Included from
# engine/CMakeLists.txt after the parts it builds on.
add_library(qx_engine_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/data_file_search.cc
  ${CMAKE_CURRENT_LIST_DIR}/engine.cc
  ${CMAKE_CURRENT_LIST_DIR}/engine_scans.cc
  ${CMAKE_CURRENT_LIST_DIR}/host_records.cc
  ${CMAKE_CURRENT_LIST_DIR}/scan/file_identification.cc)
target_include_directories(qx_engine_core PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(qx_engine_core
  PUBLIC qx_engine_database qx_exclusions qx_folders qx_scan_masks qx_scan_walk qx_processes qx_port qx_formats
    qx_file_identity
  PRIVATE qx_warnings)
set_target_properties(qx_engine_core PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

# Unit tests link this instead of the host: an allocator that counts blocks.
add_library(qx_fake_host STATIC ${CMAKE_CURRENT_LIST_DIR}/testing/fake_host.cc)
target_include_directories(qx_fake_host PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(qx_fake_host PRIVATE qx_warnings)

qx_add_test(NAME engine_core_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/data_file_search_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/engine_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/engine_concurrency_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/host_records_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/scan/file_identification_test.cc
  LIBS qx_engine_core qx_fake_host qx_zq_encoder)

# --- the library ---------------------------------------------------------------
if(TARGET qxserver)
  set(_qx_engine_sources
    ${CMAKE_CURRENT_LIST_DIR}/engine_instance.cc
    ${CMAKE_CURRENT_LIST_DIR}/exports.cc)
  if(WIN32)
    list(APPEND _qx_engine_sources
      ${CMAKE_CURRENT_LIST_DIR}/exports_stdcall.cc
      ${CMAKE_CURRENT_LIST_DIR}/library_main_win32.cc
      ${CMAKE_CURRENT_LIST_DIR}/qxengine.def)
  else()
    list(APPEND _qx_engine_sources ${CMAKE_CURRENT_LIST_DIR}/library_main_posix.cc)
  endif()
  add_library(qxengine SHARED ${_qx_engine_sources})
  qx_describe(qxengine "Quellix scanning engine")
  target_link_libraries(qxengine PRIVATE qx_engine_core qxserver qx_warnings)
  set_target_properties(qxengine PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(WIN32)
    # qxengine.dll, not libqxengine.dll; the .def file gives the export
    # table, and the stdcall fix-up lets it name the twins alike for both
    # architectures.
    set_target_properties(qxengine PROPERTIES PREFIX "")
    target_link_options(qxengine PRIVATE -Wl,--enable-stdcall-fixup)
  else()
    target_link_options(qxengine PRIVATE
      -Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/qxengine.map)
    if(NOT QX_FUZZ)
      # clang's sanitizer runtimes are linked into programs only.
      target_link_options(qxengine PRIVATE -Wl,--no-undefined)
    endif()
    set_property(TARGET qxengine APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/qxengine.map)
  endif()
endif()

# --- end to end through the host ------------------------------------------------------
# The test program links only the host, which loads qxengine from the same
# folder (bin/). It writes the machine settings (restored afterwards), and
# any message the engine shows goes to a log file instead of a box.
if(TARGET qxengine)
  qx_add_test(NAME engine_host_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_host_test.cc
    LIBS qxserver qx_folders qx_port qx_zq_encoder qx_formats)
  if(TARGET engine_host_test)
    add_dependencies(engine_host_test qxengine)
  endif()
  if(QX_CAN_RUN_TESTS AND TARGET engine_host_test)
    set(_qx_message_log ${CMAKE_CURRENT_BINARY_DIR}/engine_host_test.messages)
    if(WIN32)
      # wine shows the Unix root as drive Z:.
      string(REPLACE "/" "\\" _qx_message_log "Z:${_qx_message_log}")
    endif()
    set_tests_properties(engine_host_test PROPERTIES
      RESOURCE_LOCK ${QX_SETTINGS_LOCK}
      ENVIRONMENT "QX_REGISTRY_FILE=${CMAKE_CURRENT_BINARY_DIR}/engine_host_test.registry;QX_MESSAGE_LOG=${_qx_message_log}")
  endif()
endif()

# Folder scans through the host: walks, asynchronous scans, pause, waiting.
if(TARGET qxengine)
  qx_add_test(NAME engine_scans_host_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_scans_host_test.cc
    LIBS qxserver qx_port qx_port_sync qx_zq_encoder qx_formats)
  if(TARGET engine_scans_host_test)
    add_dependencies(engine_scans_host_test qxengine)
  endif()
  if(QX_CAN_RUN_TESTS AND TARGET engine_scans_host_test)
    set_tests_properties(engine_scans_host_test PROPERTIES RESOURCE_LOCK ${QX_SETTINGS_LOCK}
      ENVIRONMENT "QX_REGISTRY_FILE=${CMAKE_CURRENT_BINARY_DIR}/engine_scans_host_test.registry")
  endif()
endif()

# Loading and unloading the engine library repeatedly (the host's folder is
# the test's own, bin/).
if(TARGET qxengine)
  if(WIN32)
    qx_add_test(NAME engine_unload_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/library_unload_win32_test.cc
      LIBS qxserver qx_port qx_zq_encoder qx_formats)
  else()
    qx_add_test(NAME engine_unload_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/library_unload_posix_test.cc
      LIBS qxserver qx_folders qx_port qx_zq_encoder qx_formats qx_zip ${CMAKE_DL_LIBS})
  endif()
  if(TARGET engine_unload_test)
    add_dependencies(engine_unload_test qxengine)
  endif()
  if(QX_CAN_RUN_TESTS AND TARGET engine_unload_test)
    # The engine reads the machine settings as it loads.
    set_tests_properties(engine_unload_test PROPERTIES RESOURCE_LOCK ${QX_SETTINGS_LOCK}
      ENVIRONMENT "QX_REGISTRY_FILE=${CMAKE_CURRENT_BINARY_DIR}/engine_unload_test.registry")
  endif()
endif()
