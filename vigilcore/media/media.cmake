# The device library object, the SDK adapter, the media frame builder and
# the AV relay.
target_sources(vigilcore_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/access_util.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_lib.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdk_adapter.cpp
)
