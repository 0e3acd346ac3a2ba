// libFuzzer target: the XML command dispatcher, fed the fuzzer's bytes as
// the body of an xm frame, with the recording device double behind it.
// It writes platform.conf, bug.log and received files' temporaries, so it
// runs only inside devsandbox; the runner is a recorder.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "access_session.h"
#include "command_dispatch.h"
#include "fuzz_session.h"

namespace {

using vcfuzz::Check;

vcfuzz::FuzzSession* const g_s = &vcfuzz::g_session;

}  // namespace

// del_file_info removes paths through the runner: here it only records
// (fuzzer text never reaches a program).
extern "C" int SystemRunArgv(const char* const argv[], int timeout_ms, unsigned secret_mask) {
  (void)timeout_ms;
  (void)secret_mask;
  std::string line = "SystemRunArgv";
  for (int i = 0; argv[i] != nullptr; ++i) line += std::string(" ") + argv[i];
  g_journal.Add(line);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vcfuzz::ResetConf();
  g_journal.Clear();
  g_s->ctx->needLog = 0;
  vcfuzz::XmBody body(data, size);
  const RecvFrameInfo& info = body.info;
  std::unique_ptr<char[]> r1(new char[kReplyBufSize]());
  std::unique_ptr<char[]> r2(new char[kReplyBufSize]());
  const int rc = parse_message_kvxml(g_s->lib, r1.get(), &info, r2.get());
  Check(rc == -1 || rc == 0 || rc == 1);
  const size_t n1 = strnlen(r1.get(), kReplyBufSize);
  const size_t n2 = strnlen(r2.get(), kReplyBufSize);
  Check(n1 < kReplyBufSize && n2 < kReplyBufSize);
  // Nothing of a refused or silent command is left to be sent.
  if (rc != 0) Check(n1 == 0 && n2 == 0);
  // What is to be sent is one document with a root that names its reply.
  if (n1 > 0) {
    MxmlDoc doc(r1.get());
    mxml_node_t* root = doc.Root();
    Check(root != nullptr && mxmlElementGetAttr(root, "ord") != nullptr);
  }
  return 0;
}
