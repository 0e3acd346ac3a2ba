# Sources of devsdk/platform, appended to the device library's one list.
list(APPEND DEVSDK_SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_cmd.cpp)
list(APPEND DEVSDK_SOURCES ${CMAKE_CURRENT_LIST_DIR}/process_exit.cpp)
