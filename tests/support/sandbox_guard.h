// Test programs run only inside testbed/devsandbox: they reboot, kill by name,
// format storage and drive GPIO on the machine they run on.
#pragma once

#include <string>

namespace vctest {

// True when this process runs inside the sandbox that devsandbox built; else
// `why` says what is missing.
bool InsideSandbox(std::string* why);

// 0 inside the sandbox; else says so on stderr (how to run `argv0` inside
// it) and returns 77, the status every test tool leaves with there.
int RefuseOutsideSandbox(const char* argv0);

// The journal the sandbox's stand-ins (reboot, mkfs, ...) append to.
std::string SandboxJournal();

// Whole text of a file ("" when it cannot be read).
std::string ReadFile(const std::string& path);

}  // namespace vctest
