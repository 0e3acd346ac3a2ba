// The audio service's play status, kept in /tmp/audio.status as one native int.
#include <stdio.h>

#include "base/slog.h"

extern "C" {

int ReadAudioPlayStatus(void);

int ReadAudioPlayStatus(void) {
  int status = 0;
  FILE* f = fopen("/tmp/audio.status", "rb");
  if (f) {
    if (fread(&status, sizeof status, 1, f) != 1) status = 0;
    fclose(f);
  }
  if (status < 0 || status > 2) status = 0;
  SLOG(8, 7, "audio status is %d", status);
  return status;
}

}  // extern "C"
