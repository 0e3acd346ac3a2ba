# Sources of devsdk/record, appended to the device library's one list.
# Record file readers: QFL and AVI.
list(APPEND DEVSDK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/qfl_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/avi_file.cpp)
