#include "platform/res_list_fps.h"

extern "C" {

void SetResListMinFps(VideoResEntry* list, int stream, int fps) {
  if (list == nullptr) return;
  // Written only when it changes: once settled, later selections only read.
  for (VideoResEntry* e = list; e->codec != nullptr; ++e)
    if (e->stream == stream && e->fps_min != fps) e->fps_min = fps;
}

}  // extern "C"
