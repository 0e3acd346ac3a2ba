// Starting and stopping the unit's own programs in the whole-program
// scenarios, shared by every scenario fixture: the firmware services in the
// test process, the access server on the network side, the settings file
// and the program itself.
//
// With VC_QEMU_PRODUCTS=<armhf build folder> in the environment the program
// is that build's armhf one, run by qemu-arm with the build's sysroot, while
// the test, fwsim and accsim stay host programs. qemu-arm is started through
// a link named after the program, so that /proc/<pid>/status names the
// program (the supervisor and the firmware look programs up by that name),
// and signals sent to the pid reach the emulated program.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "accsim.h"
#include "fwsim.h"

namespace e2e {
namespace product {

// The access server's port as the settings name it; accsim listens 5 above.
constexpr int kAccessPort = 1315;

// The run starts armhf programs under qemu-arm (VC_QEMU_PRODUCTS is set).
bool Qemu();
// The ctest entry asked for the qemu run (VC_QEMU_RUN=1) but the folder is
// not there: why, else "".
std::string QemuSetupError();

// The argument vector that starts the program built at `hostPath` in this
// run: the path itself, or qemu-arm on the armhf build's program of the same
// place. Empty, with *why, when the armhf program or qemu-arm is missing.
std::vector<std::string> Command(const std::string& hostPath, std::string* why);
// The program file that runs for `hostPath` ("" with *why when missing).
std::string ProgramPath(const std::string& hostPath, std::string* why);
// A host shell script that starts the same as Command (for a program that
// another program starts by its path, such as the supervisor's services).
std::string LauncherScript(const std::string& hostPath, std::string* why);

// Starts the program with its output to `out` (truncated first); the pid,
// or -1 with *why.
pid_t Start(const std::string& hostPath, const std::string& out, std::string* why);
// SIGINT, up to `ms` for it to end, then SIGKILL; *pid becomes -1.
void Stop(pid_t* pid, int ms = 5000);
// Milliseconds to allow for the program's start-up where the host needs
// `hostMs` (qemu-arm translates the program's code as it first runs).
int StartupMs(int hostMs);

// A per-run output file in `dir`, named after the test program (pids repeat
// from sandbox to sandbox): DIR/<test>-<what>-<n>.out.
std::string OutPath(const std::string& dir, const std::string& what);
// A fixed output path of the build folder as this run uses it: under
// qemu-arm with "-qemu" before its extension, so that a host run and a qemu
// run of the same test side by side keep their own files.
const char* ModePath(const char* path);
// The end of a file, for failure messages.
std::string Tail(const std::string& path, size_t bytes = 4000);

// /tmp/oem/app and the settings file the alarm service reads: the unit's
// id, the access server at .100 (aux .101) on kAccessPort, then `extra`.
void WriteSettings(const std::string& devid, const std::string& extra = "", int port = kAccessPort);

// The firmware services every scenario runs, in this order: log, main
// control, media, stream, aux. `tune` sets each one's options.
extern const fwsim::Service kServices[5];
int StartServices(std::vector<std::unique_ptr<fwsim::Sim>>* sims, const std::function<void(fwsim::Options&)>& tune,
                  std::string* why);

// accsim on the network side at 192.168.1.100, port + 5, session 9.
std::unique_ptr<accsim::AccServer> StartServer(const std::string& devid, std::string* why,
                                               int port = kAccessPort);
// Waits for the unit's login from frame `from` on, then for the unit to
// take the reply; false with *why.
bool WaitRegistered(accsim::AccServer& srv, size_t from, int ms, std::string* why);

}  // namespace product

// Output of a shell line of the test's own ("" when it cannot run).
std::string Sh(const std::string& cmd);
}  // namespace e2e
