# Audio of the alarm service: G.711, the resampler, capture audio, talk
# playback and UDP talk. The SDK adapter and CAccessUtil use them, so they
# are part of the core; vigilcore_audio is the core over the real device
# library, for the audio tests.
target_sources(vigilcore_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/g711.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resample.cpp
  ${CMAKE_CURRENT_LIST_DIR}/talk_playback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/udp_talk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/capture_audio.cpp
)
target_link_libraries(vigilcore_core PUBLIC vc::lame PkgConfig::SPEEXDSP)
add_library(vigilcore_audio INTERFACE)
target_include_directories(vigilcore_audio INTERFACE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vigilcore_audio INTERFACE vigilcore_core devsdk Threads::Threads)
