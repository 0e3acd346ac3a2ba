// Frames of the unit's video and audio streams (public dev_sdk_ API).
//
// A started reader registers with the stream service, takes each frame the
// service locks for it and hands it to the callback on the reader's own
// thread. The camera number must be 0.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Frame type 1 marks a key frame. `frame` points at a copy of the frame
// owned by the reader; it is valid only during the call. With private data
// on (g_enable_private_data 1) its last 16 bytes are already cut off.
// The result is ignored.
typedef int (*DevSdkVideoCallback)(int stream, const void* frame, int length, int frame_type, double pts, int attr6,
                                   int attr7, void* user);
// Audio and audio PCM: a private copy of at most 20480 bytes of the frame.
typedef int (*DevSdkAudioCallback)(const void* data, int length, int attr6, void* user, double pts);

// Stream 0..3 (main, sub, third, YUV). -1 camera not 0; -2 stream above 3;
// -6 the stream's thread is still there; -3 not initialised; -4 already
// running; -5 the thread could not be created; 0 started.
int dev_sdk_start_video(int camera, int stream, DevSdkVideoCallback callback, void* user);
// Coded audio of stream 0..1. -1 camera; -2 stream above 1; -4 not
// initialised; -6 the thread is still there; -5 already running; -6 the
// thread could not be created; 0 started.
int dev_sdk_start_audio(int camera, int stream, DevSdkAudioCallback callback, void* user);
// 16-bit PCM at 32000 Hz of stream 0..1; results as dev_sdk_start_audio.
int dev_sdk_start_audiopcm(int camera, int stream, DevSdkAudioCallback callback, void* user);
// -1 camera; -2 stream; -3 not initialised; -4 not running; 0 stopped and
// joined (the callback is not called after it returns).
int dev_sdk_stop_video(int camera, int stream);
int dev_sdk_stop_audio(int camera, int stream);
int dev_sdk_stop_audiopcm(int camera, int stream);
// The stream header (parameter sets) of video stream 0..2 into buffer;
// *length its size. 0, or -1 (no header, an empty one, or one of capacity
// bytes or more).
int dev_sdk_get_video_vol(int stream, void* buffer, int capacity, int* length);
// Asks the encoder for a key frame on the stream given second (the first is
// not used); 0.
int dev_sdk_request_idr(int camera, int stream);

#ifdef __cplusplus
}
#endif
