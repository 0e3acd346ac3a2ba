# Sources of devsdk/sdk, appended to the device library's one list.
list(APPEND DEVSDK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/sdk_start.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdk_queries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdk_getters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdk_io_controls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdk_forwarders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdk_setters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdk_controls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timezone.cpp)
list(APPEND DEVSDK_SUPERVISOR_SOURCES ${CMAKE_CURRENT_LIST_DIR}/sdk_supervisor_calls.cpp)
