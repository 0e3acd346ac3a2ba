# The device library object, the SDK adapter, the media frame builder, the
# AV relay and media's entries in the session's hooks.
target_sources(vigilcore_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/access_util.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_lib.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media_hooks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdk_adapter.cpp
)
