# Sources of devsdk/config, appended to the device library's one list.
list(APPEND DEVSDK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/config_platform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xml_fields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/module_ids.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config_document.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_section.cpp
  ${CMAKE_CURRENT_LIST_DIR}/network_section.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_section.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform_section.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_section.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media_section.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media_stream_section.cpp
  ${CMAKE_CURRENT_LIST_DIR}/alarm_section.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config_xml_public.cpp
  ${CMAKE_CURRENT_LIST_DIR}/config_lookup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdk_platform_ops.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shm_config.cpp)
# The OEM, ONVIF and intercom identity files.
list(APPEND DEVSDK_SOURCES ${CMAKE_CURRENT_LIST_DIR}/oem_identity.cpp)

list(APPEND DEVSDK_SUPERVISOR_SOURCES ${CMAKE_CURRENT_LIST_DIR}/hline_rect.cpp)
