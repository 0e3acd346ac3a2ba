// libFuzzer target: the XML command dispatcher, fed the fuzzer's bytes as
// the body of an xm frame, with the recording device double behind it.
// It writes platform.conf and bug.log, so it runs only inside devsandbox.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "access_lib.h"
#include "access_session.h"
#include "command_dispatch.h"
#include "device_lib.h"
#include "platform_conf.h"
#include "service_context.h"
#include "service_double.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// The sandbox leaves the id of its mount namespace in a marker on its /run.
bool InsideSandbox() {
  std::ifstream in("/run/devsandbox/marker");
  std::string marker;
  std::getline(in, marker);
  char ns[PATH_MAX] = {};
  const ssize_t n = readlink("/proc/self/ns/mnt", ns, sizeof ns - 1);
  return !marker.empty() && n > 0 && marker == std::string(ns, static_cast<size_t>(n));
}

const char kConf[] =
    "devid={6F9619FF-8B86-D011-B42D-00C04FC964FF}\naccessip=192.168.1.2\naccessport=8000\n"
    "devname=door1\nneedLog=0\n";

void ResetConf() {
  FILE* f = fopen(PLATFORM_CONF_PATH, "w");
  if (f == nullptr) return;
  fputs(kConf, f);
  fclose(f);
}

ServiceContext* g_ctx = nullptr;
CDeviceLib* g_dev = nullptr;
CAccessLib* g_lib = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  (void)argc;
  if (!InsideSandbox()) {
    fprintf(stderr, "%s: refusing to run outside the device sandbox; run it as testbed/devsandbox -- %s\n",
            (*argv)[0], (*argv)[0]);
    exit(77);
  }
  mkdir("/tmp/oem", 0755);
  mkdir("/tmp/oem/app", 0755);
  ResetDouble();
  // Kept for the whole run: the session object has no threads here.
  g_ctx = new ServiceContext();
  g_dev = new CDeviceLib();
  g_lib = new CAccessLib();
  g_ctx->deviceLib = g_dev;
  g_ctx->accessLib = g_lib;
  g_lib->m_pContext = g_ctx;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ResetConf();
  g_journal.Clear();
  g_ctx->needLog = 0;
  // The receive path hands over the body with a terminator behind it.
  std::vector<uint8_t> body(data, data + size);
  body.push_back(0);
  RecvFrameInfo info{};
  info.body = body.data();
  info.bodyLen = static_cast<uint32_t>(size);
  info.kind = kFrameXml;
  std::unique_ptr<char[]> r1(new char[kReplyBufSize]());
  std::unique_ptr<char[]> r2(new char[kReplyBufSize]());
  const int rc = parse_message_kvxml(g_lib, r1.get(), &info, r2.get());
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
