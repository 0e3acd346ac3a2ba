# Tests of the alarm service's audio: G.711, the resampler, capture audio,
# talk playback and UDP talk.
vc_test(test_g711_resample SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_g711_resample.cpp
        ${CMAKE_CURRENT_LIST_DIR}/audio_oracle.cpp LIBS vigilcore_core)
vc_test(test_talk_playback SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_talk_playback.cpp LIBS vigilcore_audio)
# The test counts allocations with its own operator new over malloc.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/test_g711_resample.cpp PROPERTIES COMPILE_OPTIONS -Wno-mismatched-new-delete)
vc_test(test_udp_talk SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_udp_talk.cpp LIBS vigilcore_audio)
vc_test(test_capture_audio SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_capture_audio.cpp ${CMAKE_CURRENT_LIST_DIR}/audio_oracle.cpp LIBS vigilcore_audio)
