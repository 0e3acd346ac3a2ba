// The watch over the alarm service Vigilcore and its GB28181 edition
// VigilcoreGB: find them in /proc by their exact process name, start what is
// missing (an argument vector, no shell), reap what ended, and end Vigilcore
// by the pids found.
#pragma once

#ifdef __cplusplus
#include <vector>
#endif

#define VIGILCORE_NAME "Vigilcore"
#define VIGILCOREGB_NAME "VigilcoreGB"
#define VIGILCORE_PATH "/tmp/oem/app/Vigilcore"
#define VIGILCOREGB_PATH "/tmp/oem/app/VigilcoreGB"

#ifdef __cplusplus
extern "C" {
#endif

// 0 both services run, 1 only Vigilcore, 2 only VigilcoreGB, -1 neither or
// /proc cannot be read. A zombie (an ended child not yet reaped) does not
// run. Prints a line for each service found.
int CheckServices(void);

// Starts the programs missing after CheckServices' result r: 1 VigilcoreGB,
// 2 Vigilcore, -1 Vigilcore and 0.5 s later VigilcoreGB; other values
// nothing. Neither is waited for. The number of programs started.
int StartServices(int r);

// Reaps the started programs that have ended and logs how each ended.
void ReapServices(void);

// Sends SIGTERM to every process named Vigilcore, by the pids a scan of
// /proc found, each logged with `why`. The number signalled, -1 when /proc
// cannot be read.
int EndVigilcore(const char* why);

#ifdef __cplusplus
}

namespace gatewarden {

struct ServiceScan {
  std::vector<int> vigilcore;
  std::vector<int> vigilcoreGB;
};

// Scans proc_dir (normally "/proc") for both services; with stop_when_both
// it stops once one of each was found. 0, or -1 when the folder cannot be
// opened.
int ScanServices(const char* proc_dir, ServiceScan* out, bool stop_when_both);

}  // namespace gatewarden
#endif
