# Audio of the alarm service. G.711 and the resampler need nothing of the
# device library; talk playback, UDP talk and capture audio are their own
# library over the device SDK, which the program links.
target_sources(vigilcore_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/g711.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resample.cpp
)
add_library(vigilcore_audio STATIC
  ${CMAKE_CURRENT_LIST_DIR}/talk_playback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/udp_talk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/capture_audio.cpp
)
target_include_directories(vigilcore_audio PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vigilcore_audio PUBLIC vigilcore_core devsdk Threads::Threads)
