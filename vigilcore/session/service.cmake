# The alarm service's context, session, receive dispatch, device messages,
# the hooks of the floors above and the auth-server client (the session's
# second connection, beside the session threads).
target_sources(vigilcore_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/access_lib.cpp
  ${CMAKE_CURRENT_LIST_DIR}/access_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/auth_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_messages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform_conf_ctx.cpp
  ${CMAKE_CURRENT_LIST_DIR}/recv_dispatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/service_context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_message.cpp
)
target_include_directories(vigilcore_core PUBLIC ${PROJECT_SOURCE_DIR}/devsdk/include ${PROJECT_SOURCE_DIR}/devsdk)
target_link_libraries(vigilcore_core PUBLIC vc_common PkgConfig::MXML)
