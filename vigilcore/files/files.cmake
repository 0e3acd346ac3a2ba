# File transfer and the schedules. The receive side of "fl" frames and the
# path checks are part of the session's library (the receive thread reaches
# them through the session's hooks); the senders, the schedule player and
# files' entries in the hooks form a library of their own.
target_sources(vigilcore_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/file_paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_receive.cpp
)
add_library(vigilcore_files STATIC
  ${CMAKE_CURRENT_LIST_DIR}/file_send.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files_hooks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/schedules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/schedule_player.cpp
)
target_include_directories(vigilcore_files PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vigilcore_files PUBLIC vigilcore_core devsdk PkgConfig::MXML)
