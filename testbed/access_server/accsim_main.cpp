// accsim: the simulated access server as a program for scenario runs.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "accsim.h"

namespace {

volatile sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

void Usage(FILE* to, const char* self) {
  fprintf(to,
          "usage: %s [--listen ADDR:PORT] [--record FILE] [--login-reply dev|usr|bare|noroot|nothing]\n"
          "          [--sess N] [--time TEXT] [--client-id TEXT] [--no-client-id] [--no-period-reply]\n"
          "          [--refuse] [--silent] [--close-after N] [--script FILE] [--devid TEXT] [--verbose] [--help]\n",
          self);
}

}  // namespace

int main(int argc, char** argv) {
  accsim::ServerOptions opt;
  opt.verbose = true;
  std::string err;
  const int parsed = accsim::ParseArgs(argc, argv, &opt, &err);
  if (parsed == 1) {
    Usage(stdout, argv[0]);
    return 0;
  }
  if (parsed != 0) {
    fprintf(stderr, "accsim: %s\n", err.c_str());
    Usage(stderr, argv[0]);
    return 2;
  }
  struct sigaction sa = {};
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  accsim::AccServer server(opt);
  if (server.Start() != 0) {
    fprintf(stderr, "accsim: cannot listen on %s:%u\n", opt.addr.c_str(), static_cast<unsigned>(opt.port));
    return 1;
  }
  printf("accsim listening on %s:%u\n", opt.addr.c_str(), static_cast<unsigned>(server.Port()));
  fflush(stdout);
  while (!g_stop) usleep(100 * 1000);
  server.Stop();
  return 0;
}
