#include "e2e_product.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "fw_test_util.h"
#include "peer_netns.h"
#include "platform_conf.h"
#include "sandbox_guard.h"

namespace e2e {
namespace product {
namespace {

// Where the links named after the programs are made (the sandbox's /tmp).
const char kQemuLinks[] = "/tmp/qemu-as";
const char kMultiarch[] = "arm-linux-gnueabihf";

std::string QemuProducts() {
  const char* dir = getenv("VC_QEMU_PRODUCTS");
  return dir != nullptr ? dir : "";
}

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FindOnPath(const std::string& name) {
  const char* path = getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t at = 0;
  while (at <= dirs.size()) {
    const size_t end = dirs.find(':', at);
    const std::string dir = dirs.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return "";
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

const fwsim::Service kServices[5] = {fwsim::Service::kLog, fwsim::Service::kMain, fwsim::Service::kMedia,
                                     fwsim::Service::kStream, fwsim::Service::kAux};

bool Qemu() { return !QemuProducts().empty(); }

std::string QemuSetupError() {
  const char* asked = getenv("VC_QEMU_RUN");
  if (asked == nullptr || std::string(asked) != "1") return "";
  const std::string dir = QemuProducts();
  if (dir.empty())
    return "this is the qemu-arm run: VC_QEMU_PRODUCTS must name the armhf build folder (./run cross sets it)";
  if (!IsFile(dir + "/CMakeCache.txt")) return "VC_QEMU_PRODUCTS=" + dir + " is no build folder";
  return "";
}

std::vector<std::string> Command(const std::string& hostPath, std::string* why) {
  const std::string setup = QemuSetupError();
  if (!setup.empty()) {
    *why = setup;
    return {};
  }
  if (!Qemu()) return {hostPath};
  // The armhf build has the host build's layout.
  const std::string root = VC_HOST_BUILD_ROOT;
  if (hostPath.compare(0, root.size() + 1, root + "/") != 0) {
    *why = hostPath + " lies outside the build folder " + root;
    return {};
  }
  const std::string dir = QemuProducts();
  const std::string program = dir + hostPath.substr(root.size());
  if (!IsFile(program)) {
    *why = "the armhf program " + program + " is not built";
    return {};
  }
  const std::string qemu = FindOnPath("qemu-arm");
  if (qemu.empty()) {
    *why = "qemu-arm is not on PATH";
    return {};
  }
  mkdir(kQemuLinks, 0755);
  const std::string link = std::string(kQemuLinks) + "/" + BaseName(hostPath);
  if (symlink(qemu.c_str(), link.c_str()) != 0 && errno != EEXIST) {
    *why = "cannot link " + link;
    return {};
  }
  const std::string sysroot = dir + "/sysroot";
  // As the cross build's tests run: the armhf glibc and the libraries from
  // the build's own sysroot, and the emulator's GLib on plain malloc.
  // qemu-arm turns the program's posix_spawn into a fork of the whole
  // emulator; GLib's slice allocator has no fork handler, so a child forked
  // while another thread held its lock hung at its first translated block,
  // before the exec, and the unit waited for it for good (a shell line of
  // the LED blink, once in some twenty loaded runs). glibc's malloc is safe
  // across a fork.
  return {"/usr/bin/env",
          "G_SLICE=always-malloc",
          link,
          "-L",
          sysroot,
          "-E",
          "LD_LIBRARY_PATH=" + sysroot + "/usr/lib/" + kMultiarch + ":" + sysroot + "/lib/" + kMultiarch,
          program};
}

std::string ProgramPath(const std::string& hostPath, std::string* why) {
  const std::vector<std::string> argv = Command(hostPath, why);
  return argv.empty() ? "" : argv.back();
}

std::string LauncherScript(const std::string& hostPath, std::string* why) {
  const std::vector<std::string> argv = Command(hostPath, why);
  if (argv.empty()) return "";
  std::string script = "#!/bin/sh\nexec";
  for (const std::string& a : argv) script += " '" + a + "'";
  return script + " \"$@\"\n";
}

pid_t Start(const std::string& hostPath, const std::string& out, std::string* why) {
  const std::vector<std::string> argv = Command(hostPath, why);
  if (argv.empty()) return -1;
  remove(out.c_str());
  // Started as it is: stdbuf's preloaded library would come before the
  // sanitizers' runtime.
  const pid_t pid = fwtest::Spawn(argv, out);
  if (pid <= 0) *why = hostPath + " does not start";
  if (pid > 0 && Qemu()) printf("started under qemu-arm (pid %d): %s\n", static_cast<int>(pid), argv.back().c_str());
  return pid;
}

void Stop(pid_t* pid, int ms) {
  if (*pid <= 0) return;
  kill(*pid, SIGINT);
  if (fwtest::WaitChild(*pid, ms) == -1) fwtest::StopChild(*pid);
  *pid = -1;
}

int StartupMs(int hostMs) { return Qemu() ? hostMs * 2 : hostMs; }

std::string OutPath(const std::string& dir, const std::string& what) {
  static int made = 0;
  return dir + "/" + program_invocation_short_name + (Qemu() ? "-qemu-" : "-") + what + "-" + std::to_string(++made) +
         ".out";
}

const char* ModePath(const char* path) {
  if (!Qemu()) return path;
  std::string p = path;
  const size_t dot = p.rfind('.'), slash = p.rfind('/');
  p.insert(dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : p.size(), "-qemu");
  return strdup(p.c_str());  // kept for the program's life
}

std::string Tail(const std::string& path, size_t bytes) {
  const std::string s = vctest::ReadFile(path);
  return s.size() > bytes ? s.substr(s.size() - bytes) : s;
}

void WriteSettings(const std::string& devid, const std::string& extra, int port) {
  mkdir("/tmp/oem", 0755);
  mkdir("/tmp/oem/app", 0755);
  std::ofstream(PLATFORM_CONF_PATH, std::ios::trunc)
      << "devid=" << devid << "\naccessip=192.168.1.100\naccessauxip=192.168.1.101\n"
      << "accessport=" << port << "\nmodel=qf_dev\nneedLog=0\n"
      << extra;
}

int StartServices(std::vector<std::unique_ptr<fwsim::Sim>>* sims, const std::function<void(fwsim::Options&)>& tune,
                  std::string* why) {
  for (fwsim::Service s : kServices) {
    fwsim::Options o;
    o.service = s;
    o.keepLines = true;
    o.fixtures = fwtest::FixturesDir();
    if (tune) tune(o);
    sims->emplace_back(new fwsim::Sim(o));
    if (sims->back()->Start() != 0) {
      *why = std::string("fwsim ") + fwsim::ServiceName(s) + " does not start";
      return -1;
    }
  }
  return 0;
}

std::unique_ptr<accsim::AccServer> StartServer(const std::string& devid, std::string* why, int port) {
  accsim::ServerOptions ao;
  ao.addr = "192.168.1.100";
  ao.port = port + 5;
  ao.sess = 9;
  ao.devid = devid;
  std::unique_ptr<accsim::AccServer> srv(new accsim::AccServer(ao));
  int rc = -1;
  if (!vctest::OnPeerSide([&] { rc = srv->Start(); }) || rc != 0) {
    *why = "accsim does not listen";
    return nullptr;
  }
  return srv;
}

bool WaitRegistered(accsim::AccServer& srv, size_t from, int ms, std::string* why) {
  auto isLogin = [](const accsim::Frame& f) {
    std::string v;
    return f.kind == "xm" && accsim::XmlAttr(f.Text(), "ord", &v) && v == "dev_login";
  };
  if (!srv.WaitFrame(isLogin, StartupMs(ms), nullptr, from)) {
    *why = "no login";
    return false;
  }
  // The unit takes the login reply before it reads commands.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  return true;
}

}  // namespace product

std::string Sh(const std::string& cmd) {
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return "";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}
}  // namespace e2e
