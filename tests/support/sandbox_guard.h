// Test programs run only inside testbed/devsandbox: they reboot, kill by name,
// format storage and drive GPIO on the machine they run on.
#pragma once

#include <string>

namespace vctest {

// True when this process runs inside the sandbox that devsandbox built; else
// `why` says what is missing.
bool InsideSandbox(std::string* why);

// The journal the sandbox's stand-ins (reboot, mkfs, ...) append to.
std::string SandboxJournal();

// Whole text of a file ("" when it cannot be read).
std::string ReadFile(const std::string& path);

}  // namespace vctest
