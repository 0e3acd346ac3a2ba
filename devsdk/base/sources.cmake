# Sources of devsdk/base, appended to the device library's one list.
list(APPEND DEVSDK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/slog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decimal_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ipc_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/msg_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sem_lock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shm_segment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ipc_util.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mono_clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sysv_ring.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config_util.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_escape.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_dom.cpp)
