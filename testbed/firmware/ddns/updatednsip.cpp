// A stand-in for the unit's DIDER update client, installed by tests at
// /opt/ch/updatednsip. It journals its arguments (the password only as
// "matched" or not) to /tmp/updatednsip.journal and writes the machine status
// table (key 388, under semaphore 0 of set 200) as /opt/ch/updatednsip.script
// says:
//   mode=success|exit|wrongpw|offline|none|result   (default success)
//   result=212|213|214|999                          (register: the result word)
//   sigterm=obey|ignore                             (default obey)
//   password=TEXT                                   (what "matched" means)
//   account=NAME, accountpw=TEXT                    (register: the account it gets)
//   delay_ms=N        the first answer comes N ms after the start
//                     (default 150 for register, 0 for login and update)
//   pid=early         its pid is written at once, the answer after the delay
//   onterm=leave      stopped by SIGTERM, it leaves its words in the table,
//                     as a client killed in the middle of its work does
//   started=PATH      the file is made once it runs (its pid written if early)
//   after=PATH        the answer waits for the file (at most 60 s), then the delay
//   answered=PATH     the file is made once its first answer is in the table
//   pid=zero          its answer is written with a pid word of 0
//   end=exit          once it answered it sets the pid word to 0 (the rest
//                     stays) and exits, stopped or not
//   background=1      it puts itself in the background first: the started
//                     process exits at once, its child does the rest
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <string>

namespace {

volatile sig_atomic_t g_term = 0;
extern "C" void OnTerm(int) { g_term = 1; }

std::map<std::string, std::string> Script() {
  std::map<std::string, std::string> m;
  FILE* f = fopen("/opt/ch/updatednsip.script", "r");
  if (f == nullptr) return m;
  char line[256];
  while (fgets(line, sizeof line, f) != nullptr) {
    line[strcspn(line, "\r\n")] = '\0';
    char* eq = strchr(line, '=');
    if (eq == nullptr) continue;
    *eq = '\0';
    m[line] = eq + 1;
  }
  fclose(f);
  return m;
}

std::string Json(const std::string& s) {
  std::string o;
  for (char c : s) {
    if (c == '"' || c == '\\') o += '\\';
    if (static_cast<unsigned char>(c) < 0x20) continue;
    o += c;
  }
  return o;
}

unsigned char* g_table = nullptr;
int g_sem = -1;
std::string g_answered;  // made after the first write, then forgotten

void Touch(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd >= 0) close(fd);
}

void Lock(int delta) {
  if (g_sem < 0) return;
  struct sembuf op{0, static_cast<short>(delta), 0};
  semop(g_sem, &op, 1);
}

void Put32(int off, uint32_t v) {
  for (int i = 0; i < 4; ++i) g_table[off + i] = static_cast<unsigned char>(v >> (8 * i));
}

void Write(int32_t pid, int16_t status, uint32_t addr, const char* domain, const char* user, const char* pw,
           int32_t result) {
  Lock(-1);
  Put32(0, static_cast<uint32_t>(pid));
  g_table[8] = static_cast<unsigned char>(status);
  g_table[9] = static_cast<unsigned char>(static_cast<uint16_t>(status) >> 8);
  memcpy(g_table + 12, &addr, 4);
  if (domain != nullptr) strncpy(reinterpret_cast<char*>(g_table + 16), domain, 31);
  if (user != nullptr) strncpy(reinterpret_cast<char*>(g_table + 48), user, 31);
  if (pw != nullptr) strncpy(reinterpret_cast<char*>(g_table + 80), pw, 19);
  Put32(100, static_cast<uint32_t>(result));
  Lock(1);
  if (!g_answered.empty()) Touch(g_answered);
  g_answered.clear();
}

void WaitForTerm(bool obey) {
  for (int i = 0; i < 600 && !(obey && g_term); ++i) usleep(100 * 1000);
}

// The whole pause, a signal (an ignored stop) or not.
void SleepMs(long ms) {
  struct timespec ts = {};
  ts.tv_sec = static_cast<time_t>(ms / 1000);
  ts.tv_nsec = (ms % 1000) * 1000000L;
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void WritePid(int32_t pid) {
  Lock(-1);
  Put32(0, static_cast<uint32_t>(pid));
  Lock(1);
}

std::string Get(const std::map<std::string, std::string>& script, const char* key, const char* fallback) {
  const auto it = script.find(key);
  return it != script.end() ? it->second : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  auto script = Script();
  if (Get(script, "background", "") == "1") {
    const pid_t child = fork();
    if (child < 0) return 2;
    if (child > 0) _exit(0);
    setsid();
  }
  const std::string mode = Get(script, "mode", "success");
  const bool obey = Get(script, "sigterm", "obey") != "ignore";
  const bool leave = Get(script, "onterm", "") == "leave";
  signal(SIGTERM, OnTerm);
  FILE* j = fopen("/tmp/updatednsip.journal", "a");
  if (j != nullptr) {
    fprintf(j, "{\"pid\":%d,\"argc\":%d", static_cast<int>(getpid()), argc - 1);
    if (argc > 1) fprintf(j, ",\"domain\":\"%s\"", Json(argv[1]).c_str());
    if (argc > 2) fprintf(j, ",\"user\":\"%s\"", Json(argv[2]).c_str());
    if (argc > 3)
      fprintf(j, ",\"password\":\"%s\"",
              script.count("password") && script["password"] == argv[3] ? "matched" : "unmatched");
    fprintf(j, "}\n");
    fclose(j);
  }
  const int shm = shmget(388, 108, 0);
  g_sem = semget(200, 0, 0);
  if (shm < 0) return 2;
  void* p = shmat(shm, nullptr, 0);
  if (p == reinterpret_cast<void*>(-1)) return 2;
  g_table = static_cast<unsigned char*>(p);
  const int32_t me = static_cast<int32_t>(getpid());
  const int32_t answer_pid = Get(script, "pid", "") == "zero" ? 0 : me;
  const bool end_exit = Get(script, "end", "") == "exit";
  const uint32_t addr = inet_addr("203.0.113.7");
  const char* domain = argc > 1 ? argv[1] : "";
  if (Get(script, "pid", "") == "early") WritePid(me);
  if (script.count("started")) Touch(script["started"]);
  if (script.count("after")) {
    for (int i = 0; i < 6000 && access(script["after"].c_str(), F_OK) != 0; ++i) SleepMs(10);
  }
  g_answered = Get(script, "answered", "");
  const bool reg = argc == 2;
  SleepMs(atol(Get(script, "delay_ms", reg ? "150" : "0").c_str()));
  if (reg) {
    const int32_t result = atoi(Get(script, "result", "212").c_str());
    const std::string account = Get(script, "account", "u1234567"), pw = Get(script, "accountpw", "p7654321");
    if (mode != "none") Write(answer_pid, 0, 0, domain, account.c_str(), pw.c_str(), result);
    if (end_exit) {
      WritePid(0);
      return 0;
    }
    WaitForTerm(obey);
    if (g_term && leave) return 0;
    Write(0, 0, 0, nullptr, nullptr, nullptr, 0);
    return 0;
  }
  if (mode == "success") {
    Write(me, 3, addr, domain, argc > 2 ? argv[2] : "", nullptr, 0);
    WaitForTerm(obey);
  } else if (mode == "exit") {
    Write(me, 0, 0, domain, nullptr, nullptr, 0);
    usleep(150 * 1000);
    Write(0, 0, 0, nullptr, nullptr, nullptr, 0);
    return 1;
  } else if (mode == "wrongpw") {
    Write(0, 5, 0, domain, nullptr, nullptr, 0);
    return 1;
  } else if (mode == "offline") {
    Write(me, 0, 0, domain, nullptr, nullptr, 0);
    WaitForTerm(obey);
  } else {
    WaitForTerm(obey);
  }
  if (g_term && leave) return 0;
  Write(0, 0, 0, nullptr, nullptr, nullptr, 0);
  return 0;
}
