# The file-mask list and wildcard match of the folder walk and archive scan.
# Included from engine/CMakeLists.txt; paths are relative to engine/.
add_library(qx_scan_masks STATIC scan/file_masks.cc)
target_include_directories(qx_scan_masks PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(qx_scan_masks PRIVATE qx_warnings)
set_target_properties(qx_scan_masks PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

qx_add_test(NAME file_masks_test SOURCES scan/file_masks_test.cc LIBS qx_scan_masks)
