// fwsim: one simulated firmware service as a program, or (--keeper) a small
// process manager that runs the main service as `yarvel` and starts it again
// 300 ms after it dies, as the unit's firmware does after "killall yarvel"
// (the stream service likewise as `cmemstreamd`, aux as `zembo_server`, the
// record service as `quorl_server`, the adapter services under their names).
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "fwsim.h"
#include "adapter_service.h"
#include "record_service.h"

namespace {

volatile sig_atomic_t g_stop = 0;

void OnStop(int) { g_stop = 1; }

void Usage(FILE* to, const char* self) {
  fprintf(to,
          "usage: %s --service main|media|stream|log|aux|talk|web|record|ADAPTER [--fixtures DIR] [--fields FILE] [--journal FILE]\n"
          "          [--control FILE] [--fault SPEC]... [--mark now|never|MS] [--port N] [--keeper]\n"
          "          main: [--snap-jpeg FILE] [--aux-control FILE]\n"
          "          stream: [--sources DIR] [--segment BYTES] [--aac] [--private-data 0|1] [--stream-fault SPEC]...\n"
          "          ADAPTER: tarnel_server|velmor|p2p|pelk_adaptor|sonvik_server|nx_server (adapter_service.h)\n"
          "          record, ADAPTER: --journal and --fault only\n"
          "       %s --help\n",
          self, self);
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGTERM: return "SIGTERM";
    case SIGKILL: return "SIGKILL";
    case SIGINT: return "SIGINT";
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    default: return "other";
  }
}

// Sleeps up to `ms`, ending early on a stop signal.
void Nap(int ms) {
  for (int i = 0; i < ms / 10 && !g_stop; ++i) usleep(10 * 1000);
}

// `name` is the firmware process the keeper runs (yarvel, quorl_server).
int RunKeeper(int argc, char** argv, const std::string& journalPath, const std::string& name) {
  fwsim::Journal journal;
  if (journal.Open(journalPath, false) != 0) {
    fprintf(stderr, "fwsim: cannot open journal %s\n", journalPath.c_str());
    return 1;
  }
  // The firmware's own process name comes from the file name exec'd.
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return 1;
  self[n] = 0;
  char dir[] = "/tmp/fwsim-keeper.XXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string link = std::string(dir) + "/" + name;
  if (symlink(self, link.c_str()) != 0) return 1;

  std::vector<std::string> args = {name};
  for (int i = 1; i < argc; ++i)
    if (strcmp(argv[i], "--keeper") != 0) args.push_back(argv[i]);
  std::vector<char*> cargs;
  for (std::string& a : args) cargs.push_back(&a[0]);
  cargs.push_back(nullptr);

  pid_t keeper = getpid();
  while (!g_stop) {
    pid_t child = fork();
    if (child < 0) {
      Nap(300);
      continue;
    }
    if (child == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != keeper) _exit(1);
      signal(SIGTERM, SIG_DFL);
      signal(SIGINT, SIG_DFL);
      execv(link.c_str(), cargs.data());
      _exit(127);
    }
    journal.Write("keeper", "start", ",\"child\":" + std::to_string(child));
    int status = 0;
    pid_t w;
    while ((w = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
      if (g_stop) kill(child, SIGTERM);
    }
    std::string how;
    if (w == child && WIFSIGNALED(status)) {
      how = ",\"signal\":\"" + std::string(SignalName(WTERMSIG(status))) + "\",\"signo\":" +
            std::to_string(WTERMSIG(status));
    } else if (w == child && WIFEXITED(status)) {
      how = ",\"status\":" + std::to_string(WEXITSTATUS(status));
    }
    journal.Write("keeper", "exit", ",\"child\":" + std::to_string(child) + how);
    if (g_stop) break;
    Nap(300);
  }
  unlink(link.c_str());
  rmdir(dir);
  return 0;
}


void OnStopSignals() {
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_handler = OnStop;  // no SA_RESTART: waitpid returns to look at the flag
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

// The record service (quorl_server) and the adapter services take only a
// few options of their own; `adapter_queue` is the adapter's queue, or 0 for
// the record service.
int RecordMain(int argc, char** argv, int adapter_queue = 0) {
  fwsim::QueueServiceArgs a;
  std::string err;
  const int parsed = fwsim::ParseQueueServiceArgs(argc, argv, &a, &err);
  if (parsed == 1) {
    Usage(stdout, argv[0]);
    return 0;
  }
  if (parsed != 0) {
    fprintf(stderr, "fwsim: %s (the %s service takes --journal, --fault and --keeper only)\n", err.c_str(),
            adapter_queue ? "adapter" : "record");
    Usage(stderr, argv[0]);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  if (a.keeper) {
    OnStopSignals();
    return RunKeeper(argc, argv, a.journal, adapter_queue ? fwsim::AdapterProcessName(adapter_queue) : "quorl_server");
  }
  // Dies of SIGTERM as the firmware's would; SIGINT ends it cleanly.
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_handler = OnStop;
  sigaction(SIGINT, &sa, nullptr);
  if (adapter_queue) {
    fwsim::AdapterOptions o;
    o.queue = adapter_queue;
    o.journal = a.journal;
    o.faults = a.faults;
    return fwsim::RunAdapterService(o, &g_stop);
  }
  fwsim::RecordOptions o;
  o.journal = a.journal;
  o.faults = a.faults;
  return fwsim::RunRecordService(o, &g_stop);
}

// The service the command line names (--service NAME or --service=NAME),
// which decides whose options it takes; "" when none.
std::string ServiceWord(int argc, char** argv) {
  static const char kEq[] = "--service=";
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--service") == 0 && i + 1 < argc) return argv[i + 1];
    if (strncmp(argv[i], kEq, sizeof kEq - 1) == 0) return argv[i] + sizeof kEq - 1;
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string service = ServiceWord(argc, argv);
  if (service == "record") return RecordMain(argc, argv);
  const int adapter = fwsim::AdapterQueueByName(service);
  if (adapter > 0) return RecordMain(argc, argv, adapter);
  fwsim::Options opt;
  bool keeper = false;
  std::string err;
  const int parsed = fwsim::ParseArgs(argc, argv, &opt, &keeper, &err);
  if (parsed == 1) {
    Usage(stdout, argv[0]);
    return 0;
  }
  if (parsed != 0) {
    fprintf(stderr, "fwsim: %s\n", err.c_str());
    Usage(stderr, argv[0]);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  if (keeper) {
    // The firmware's process names; the stream service's is fwsim's own choice.
    const char* name = opt.service == fwsim::Service::kMain     ? "yarvel"
                       : opt.service == fwsim::Service::kStream ? "cmemstreamd"
                       : opt.service == fwsim::Service::kAux    ? "zembo_server"
                                                                : nullptr;
    if (!name) {
      fprintf(stderr, "fwsim: the keeper runs the main, stream, aux and record services only\n");
      return 2;
    }
    OnStopSignals();
    return RunKeeper(argc, argv, opt.journal, name);
  }
  // A service dies of SIGTERM as the firmware's would (the keeper sees the
  // signal); SIGINT ends it cleanly.
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_handler = OnStop;
  sigaction(SIGINT, &sa, nullptr);
  opt.inProcess = false;
  fwsim::Sim sim(opt);
  if (sim.Start() != 0) {
    fprintf(stderr, "fwsim: cannot start the %s service\n", fwsim::ServiceName(opt.service));
    return 1;
  }
  printf("fwsim %s ready\n", fwsim::ServiceName(opt.service));
  fflush(stdout);
  while (!g_stop && !sim.Exited()) usleep(20 * 1000);
  int status = sim.ExitStatus();
  sim.Stop();
  return status;
}
