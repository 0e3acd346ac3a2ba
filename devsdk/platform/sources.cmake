# Sources of devsdk/platform, appended to the device library's one list.
list(APPEND DEVSDK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/shell_cmd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/proc_paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/product_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/res_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/charset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/charset_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_exit.cpp)
