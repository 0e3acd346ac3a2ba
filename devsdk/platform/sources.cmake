# Sources of devsdk/platform, appended to the device library's one list.
list(APPEND DEVSDK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/shell_cmd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/proc_paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/product_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/res_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/charset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/charset_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_exit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_calls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clock_util.cpp
  ${CMAKE_CURRENT_LIST_DIR}/schedule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tz_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/checksum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hex_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flash.cpp
  ${CMAKE_CURRENT_LIST_DIR}/proc_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sys_util.cpp
  ${CMAKE_CURRENT_LIST_DIR}/netif.cpp
  ${CMAKE_CURRENT_LIST_DIR}/net_route.cpp
  ${CMAKE_CURRENT_LIST_DIR}/net_dns.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mount_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_stop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/watchdog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reboot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/upload.cpp)
list(APPEND DEVSDK_SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_util.cpp)
list(APPEND DEVSDK_SOURCES ${CMAKE_CURRENT_LIST_DIR}/ddns.cpp)
list(APPEND DEVSDK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/gpio_pads.cpp
  ${CMAKE_CURRENT_LIST_DIR}/io_output_worker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/osd_time_formats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/storage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dir_space_cache.cpp)
list(APPEND DEVSDK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/osd/osd_font.cpp
  ${CMAKE_CURRENT_LIST_DIR}/osd/osd_draw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/osd/osd_clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/osd/osd_layout.cpp)
list(APPEND DEVSDK_SUPERVISOR_SOURCES ${CMAKE_CURRENT_LIST_DIR}/mem_layout.cpp)
list(APPEND DEVSDK_SUPERVISOR_SOURCES ${CMAKE_CURRENT_LIST_DIR}/res_list_fps.cpp)
list(APPEND DEVSDK_SUPERVISOR_SOURCES ${CMAKE_CURRENT_LIST_DIR}/file_data.cpp)
