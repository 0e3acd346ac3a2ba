# The XML command dispatcher and the command handlers. A library of its
# own, so that the session's tests keep their scripted dispatcher while the
# dispatcher's tests and the program link this one.
add_library(vigilcore_dispatch STATIC
  ${CMAKE_CURRENT_LIST_DIR}/command_dispatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/av_commands.cpp
)
target_include_directories(vigilcore_dispatch PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vigilcore_dispatch PUBLIC vigilcore_files vigilcore_core vc_common PkgConfig::MXML)
# Call, talk, device and file commands.
target_sources(vigilcore_dispatch PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/call_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/talk_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_commands.cpp
)
