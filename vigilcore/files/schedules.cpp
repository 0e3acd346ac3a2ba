// Reading the schedule files into g_schedlTaskList.
#include "schedules.h"

#include <dirent.h>
#include <mxml.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "access_lib.h"
#include "access_util.h"
#include "service_context.h"
#include "xml_text.h"

std::mutex g_schedlTaskMutex;
std::vector<SchdTask> g_schedlTaskList;

namespace {

void LogIf(ServiceContext* ctx, const char* msg) {
  write_bug_log_if("loadschdconf", msg, ctx != nullptr ? ctx->needLog.load() : 0, 0);
}

const char* ValOf(mxml_node_t* below, const char* name) {
  mxml_node_t* e = mxmlFindElement(below, below, name, nullptr, nullptr, MXML_DESCEND);
  return e != nullptr ? mxmlElementGetAttr(e, "val") : nullptr;
}

int IntOf(mxml_node_t* below, const char* name) {
  const char* v = ValOf(below, name);
  if (v == nullptr) return 0;
  const long n = strtol(v, nullptr, 10);
  return n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : static_cast<int>(n);
}

void TextOf(mxml_node_t* below, const char* name, char* out, size_t cap) {
  const char* v = ValOf(below, name);
  snprintf(out, cap, "%s", v != nullptr ? v : "");
}

struct MxmlOwner {
  mxml_node_t* node;
  ~MxmlOwner() {
    if (node != nullptr) mxmlDelete(node);
  }
};

}  // namespace

time_t ScheduleTime(const char* text) {
  if (text == nullptr) return -1;
  int y, mo, d, h, mi, s;
  char tail;
  if (sscanf(text, "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6) return -1;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 60) return -1;
  struct tm tm = {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;  // the zone decides
  return mktime(&tm);
}

int ReadScheduleText(const char* text, SchdTask* out) {
  memset(out, 0, sizeof *out);
  if (text == nullptr || HoldsUtf16Mark(text)) return 0;
  MxmlOwner top{mxmlNewElement(MXML_NO_PARENT, "#doc")};
  if (top.node == nullptr || mxmlLoadString(top.node, text, MXML_OPAQUE_CALLBACK) == nullptr) return 0;
  mxml_node_t* task = mxmlFindElement(top.node, top.node, "task", nullptr, nullptr, MXML_DESCEND);
  if (task == nullptr) return 0;
  mxml_node_t* row = mxmlFindElement(task, task, "row", nullptr, nullptr, MXML_DESCEND);
  if (row == nullptr) return 0;
  TextOf(row, "tsk_guid", out->tsk_guid, sizeof out->tsk_guid);
  TextOf(row, "tsk_name", out->tsk_name, sizeof out->tsk_name);
  TextOf(row, "tsk_usr_guid", out->tsk_usr_guid, sizeof out->tsk_usr_guid);
  out->tsk_src_type = IntOf(row, "tsk_src_type");
  out->tsk_file_sec = IntOf(row, "tsk_file_sec");
  out->tsk_job_type = IntOf(row, "tsk_job_type");
  TextOf(row, "tsk_week_data", out->tsk_week_data, sizeof out->tsk_week_data);
  TextOf(row, "tsk_start_time", out->tsk_start_time, sizeof out->tsk_start_time);
  out->tsk_has_dura = IntOf(row, "tsk_has_dura");
  out->tsk_duration = IntOf(row, "tsk_duration");
  out->tsk_has_stop_time = IntOf(row, "tsk_has_stop_time");
  TextOf(row, "tsk_stop_time", out->tsk_stop_time, sizeof out->tsk_stop_time);
  out->tsk_flag_random = IntOf(row, "tsk_flag_random");
  out->tsk_flag_db_alarm = IntOf(row, "tsk_flag_db_alarm");
  out->tsk_db_alm_level = IntOf(row, "tsk_db_alm_level");
  TextOf(row, "tsk_alm_aud_file", out->tsk_alm_aud_file, sizeof out->tsk_alm_aud_file);
  out->tsk_only_power = IntOf(row, "tsk_only_power");
  out->tsk_force_signal = IntOf(row, "tsk_force_signal");
  out->tsk_play_volumn = IntOf(row, "tsk_play_volumn");
  out->tsk_freeze = IntOf(row, "tsk_freeze");
  out->tsk_trans_proto = IntOf(row, "tsk_trans_proto");
  out->startedDay = -1;
  mxml_node_t* srcs = mxmlFindElement(task, task, "srcs", nullptr, nullptr, MXML_DESCEND);
  if (srcs == nullptr) return 1;
  for (mxml_node_t* src = mxmlFindElement(srcs, srcs, "src", nullptr, nullptr, MXML_DESCEND);
       src != nullptr && out->sourceCount < kSchdMaxSources;
       src = mxmlFindElement(src, srcs, "src", nullptr, nullptr, MXML_DESCEND)) {
    SchdSource& s = out->sources[out->sourceCount];
    mxml_node_t* info = mxmlFindElement(src, src, "src_info", nullptr, nullptr, MXML_DESCEND);
    const char* path = info != nullptr ? mxmlElementGetAttr(info, "val") : nullptr;
    snprintf(s.path, sizeof s.path, "%s", path != nullptr ? path : "");
    mxml_node_t* len = info != nullptr ? mxmlFindElement(info, src, "tm_long", nullptr, nullptr, MXML_NO_DESCEND)
                                       : nullptr;
    if (len == nullptr) len = mxmlFindElement(src, src, "tm_long", nullptr, nullptr, MXML_DESCEND);
    const char* secs = len != nullptr ? mxmlElementGetAttr(len, "val") : nullptr;
    s.seconds = secs != nullptr ? static_cast<int32_t>(strtol(secs, nullptr, 10)) : 0;
    printf("mp3file 2=%s\n", s.path);
    ++out->sourceCount;
  }
  return 1;
}

int LoadSchedules(CAccessUtil* util) { return loadschdconf(util, "/tmp/oem/app/"); }

int StopSchedules() {
  StopSchedulePlayer();
  return 0;
}

int loadschdconf(CAccessUtil* util, const char* dir) {
  ServiceContext* ctx = util->m_pContext;
  LogIf(ctx, "start load schd config now");
  struct dirent** names = nullptr;
  const int n = scandir(dir, &names, nullptr, alphasort);
  if (n <= 0) {
    free(names);
    return -1;
  }
  std::vector<SchdTask> tasks;
  bool loaded = false;
  for (int i = 0; i < n; ++i) {
    const struct dirent* e = names[i];
    if ((e->d_type & 4) == 0 && strstr(e->d_name, ".xml") != nullptr) {
      std::string path = std::string(dir) + "/" + e->d_name;
      printf("find xml file:%s\n", path.c_str());
      FILE* f = fopen(path.c_str(), "re");
      if (f != nullptr) {
        std::string text;
        char buf[4096];
        size_t got;
        // Schedule files are small; a huge one is not a schedule.
        while ((got = fread(buf, 1, sizeof buf, f)) > 0 && text.size() < (1u << 20)) text.append(buf, got);
        fclose(f);
        SchdTask t;
        if (ReadScheduleText(text.c_str(), &t) == 1) {
          tasks.push_back(t);
          loaded = loaded || t.sourceCount > 0;
        }
      }
    }
    free(names[i]);
  }
  free(names);
  {
    std::lock_guard<std::mutex> lock(g_schedlTaskMutex);
    g_schedlTaskList.swap(tasks);
  }
  if (!loaded) {
    LogIf(ctx, "not load schd config");
    return -1;
  }
  LogIf(ctx, "has new load schd config to be start");
  if (ScheduleRunning()) {
    MarkScheduleReload();
    return 1;
  }
  LogIf(ctx, "start new schd task thd");
  StartSchedulePlayer(ctx);
  return 0;
}
