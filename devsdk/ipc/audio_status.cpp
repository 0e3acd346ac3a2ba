// The audio play-status file the audio service reads: one native int.
// Opened without following a link, so a link planted at the path cannot
// make the library overwrite another file.
#include <fcntl.h>
#include <unistd.h>

#include "base/slog.h"
#include "dev_sdk_talk.h"

extern "C" void WriteAudioPlayStatus(int status) {
  const int fd = open(DEVSDK_AUDIO_STATUS_PATH, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const ssize_t n = write(fd, &status, sizeof status);
  close(fd);
  if (n == static_cast<ssize_t>(sizeof status)) SLOG(8, 7, "audio status is %d", status);
}
