// libFuzzer target: the DDNS client's texts and the machine status table
// the updater writes. The input's first 108 bytes are the table (zero-filled
// when shorter), the rest the service text for GetDdnsInfo and the domain
// for CheckDomain; the DIDER update then answers from that table. The shell
// runner is replaced by a recorder: no updater is ever started.
#include <string.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/sysv_ring.h"
#include "fuzz_support.h"
#include "platform/ddns.h"
#include "platform/shell_cmd.h"

namespace {

using vcfuzz::Check;

constexpr size_t kTable = 108;

// Every start is refused: a spawn reports no child.
int Refuse(const char*, const char*, int, int* result) {
  *result = -1;
  return 1;
}

bool Terminated(const char* s, size_t cap) { return strnlen(s, cap) < cap; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  (void)argc;
  vcfuzz::RefuseOutsideSandbox(argv);
  SetShellRecorder(Refuse);
  DdnsSetPollMs(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const size_t t = size < kTable ? size : kTable;
  std::string text(reinterpret_cast<const char*>(data + t), size - t);

  char type[256], server[256];
  memset(type, 0x5a, sizeof type);
  memset(server, 0x5a, sizeof server);
  int provider = -9;
  const int rc = GetDdnsInfo(text.c_str(), type, server, &provider);
  Check(rc == 0 || rc == -1);
  if (rc == 0) Check(Terminated(type, sizeof type) && Terminated(server, sizeof server) && (provider == 0 || provider == 1));
  const int ok = CheckDomain(text.c_str());
  Check(ok == 0 || ok == 1);

  // The table as the updater left it, then an update that reads it.
  char addr[16];
  int status = 0;
  const int first = UpdateDdnsDomain("DIDER", "ddns-example.net", "cam01", "user7", "pw", addr, &status);
  if (shmstatustb == nullptr) return 0;
  memset(shmstatustb, 0, kTable);
  memcpy(shmstatustb, data, t);
  memset(addr, 0x5a, sizeof addr);
  const int u = UpdateDdnsDomain("DIDER", "ddns-example.net", "cam01", "user7", "pw", addr, &status);
  Check(u == 0 || u == -1 || u == -4);
  if (u == 0) Check(Terminated(addr, sizeof addr));
  StopDdns("DIDER");
  (void)first;
  return 0;
}
