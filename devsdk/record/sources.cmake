# Sources of devsdk/record, appended to the device library's one list.
# Record search and the day index.
list(APPEND DEVSDK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/record_search.cpp
  ${CMAKE_CURRENT_LIST_DIR}/day_index.cpp)
