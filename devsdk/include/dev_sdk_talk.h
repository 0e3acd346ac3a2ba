// Talk audio to the unit's audio service (public dev_sdk_ API): UDP
// datagrams to 127.0.0.1:9998.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define DEVSDK_TALK_PORT 9998
#define DEVSDK_TALK_MAGIC 0xABCDEFDDu
#define DEVSDK_TALK_AUDIO_MAGIC 0xEEBBAADDu
#define DEVSDK_TALK_HEADER_SIZE 32
#define DEVSDK_TALK_AUDIO_HEADER_SIZE 12
// Audio bytes in one coded or PCM datagram; longer blocks go in several.
#define DEVSDK_TALK_AUDIO_MAX 4084

// Records the index; creates the socket once (bound to any local address,
// send buffer 10240 bytes). 0, or -1 with the failure printed.
int talk_socket_init(int prockey);
// One datagram of 32 + len bytes (raw payload); 0 always.
int talk_playdata(const void* data, int len);
// Coded audio (inner header type 3 with the two codec words); 0.
int talk_play_audio(const void* data, int len, int word1, int word2);
// PCM (inner header type 5, 44100, 2); 0.
int talk_play_pcm(const void* data, int len);

// Stores the talk mode (20 for AAC talk, else 0) and opens the socket.
int dev_sdk_start_talk(int mode);
int dev_sdk_talk_playdata(const void* data, int len);
int dev_sdk_talk_play_audio(const void* data, int len, int word1, int word2);
int dev_sdk_talk_play_pcm(const void* data, int len);

#define DEVSDK_AUDIO_STATUS_PATH "/tmp/audio.status"
// Writes the int to the play-status file (created or truncated; nothing
// when it cannot be opened, also when the path is a symbolic link).
void WriteAudioPlayStatus(int status);

// Codec type of a name (case ignored), -1 when unknown; the name of a type,
// "unknown" when none.
int GetAudioCodecType(const char* name);
const char* GetAudioCodecName(int type);

#ifdef __cplusplus
}
#endif
