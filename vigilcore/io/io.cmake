# IO inputs and outputs, the IO-alarm notifier, device events and RS485.
target_sources(vigilcore_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/device_events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/io_hooks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/io_alarm_notifier.cpp
  ${CMAKE_CURRENT_LIST_DIR}/io_inputs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/io_outputs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rs485.cpp
)
