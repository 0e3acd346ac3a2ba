# File transfer and the schedules. The receive side of "fl" frames and the
# path checks are part of the session's library (the receive thread calls
# them); the commands, the senders and the schedule player form a library of
# their own that the dispatcher links.
target_sources(vigilcore_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/file_paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_receive.cpp
)
# The auth-server client runs beside the session threads.
target_sources(vigilcore_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/auth_client.cpp)
add_library(vigilcore_files STATIC
  ${CMAKE_CURRENT_LIST_DIR}/file_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_send.cpp
  ${CMAKE_CURRENT_LIST_DIR}/schedules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/schedule_player.cpp
)
target_include_directories(vigilcore_files PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vigilcore_files PUBLIC vigilcore_core devsdk PkgConfig::MXML)
target_link_libraries(vigilcore_dispatch PUBLIC vigilcore_files)
