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
#include "platform/shell_cmd.h"

namespace {

using vcfuzz::Check;

vcfuzz::FuzzSession* const g_s = &vcfuzz::g_session;

}  // namespace

// del_file_info removes paths and req_exe_sh runs lines through the runner:
// here every runner call only records (fuzzer text never reaches a program).
int RecordAll(const char* api, const char* line, int timeout_ms, int* result) {
  (void)timeout_ms;
  g_journal.Add(std::string(api) + " " + line);
  *result = 0;
  return 1;
}

// req_reboot "svc" ends the service: here it is recorded.
void RecordExit(int status, const char* why) { g_journal.Add("exit " + std::to_string(status) + " " + why); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetShellRecorder(RecordAll);
  g_commandedExit = RecordExit;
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
