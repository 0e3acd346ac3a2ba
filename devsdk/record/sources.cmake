# Sources of devsdk/record, appended to the device library's one list.
list(APPEND DEVSDK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/nalu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/emp4_util.cpp
  ${CMAKE_CURRENT_LIST_DIR}/emp4_demuxer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mp4_file.cpp)
# Record search and the day index.
list(APPEND DEVSDK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/record_search.cpp
  ${CMAKE_CURRENT_LIST_DIR}/day_index.cpp)
# Record file readers: QFL and AVI.
list(APPEND DEVSDK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/qfl_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/avi_file.cpp)
# The library's record entries and the replay mutex.
list(APPEND DEVSDK_SOURCES ${CMAKE_CURRENT_LIST_DIR}/record_api.cpp)
# Replay: the player and the sessions.
list(APPEND DEVSDK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/replayer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/replay_session.cpp)
