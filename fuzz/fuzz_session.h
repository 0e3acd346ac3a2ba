// The alarm-service objects the session-side fuzz targets drive: a context,
// the recording device double and a session object without threads, kept
// for the whole run, and platform.conf as a small known file. A target
// includes this header once: it gives the target its LLVMFuzzerInitialize.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "access_frame.h"

#include "access_lib.h"
#include "device_lib.h"
#include "fuzz_support.h"
#include "platform_conf.h"
#include "service_context.h"
#include "service_double.h"

namespace vcfuzz {

struct FuzzSession {
  ServiceContext* ctx = nullptr;
  CDeviceLib* dev = nullptr;
  CAccessLib* lib = nullptr;
};

// An input that would end the process is a finding, never an exit: the
// run stops with a trace and the input is kept.
[[noreturn]] inline void ExitReached(int status, const char* why) {
  fprintf(stderr, "fuzz input reached the end of the process (%d): %s\n", status, why != nullptr ? why : "");
  abort();
}

// The objects of the run, set up before the first input.
inline FuzzSession g_session;

// An xm frame's body as the receive path hands it over: the bytes with a
// terminator behind them, in `hold`.
struct XmBody {
  std::vector<uint8_t> hold;
  RecvFrameInfo info{};
  XmBody(const uint8_t* data, size_t size) : hold(data, data + size) {
    hold.push_back(0);
    info.body = hold.data();
    info.bodyLen = static_cast<uint32_t>(size);
    info.kind = kFrameXml;
  }
};

inline void ResetConf() {
  static const char kConf[] =
      "devid={6F9619FF-8B86-D011-B42D-00C04FC964FF}\naccessip=192.168.1.2\naccessport=8000\n"
      "devname=door1\nneedLog=0\n";
  WriteFile(PLATFORM_CONF_PATH, reinterpret_cast<const uint8_t*>(kConf), sizeof kConf - 1);
}

}  // namespace vcfuzz

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  (void)argc;
  vcfuzz::RefuseOutsideSandbox(argv);
  vcfuzz::MakeAppDir();
  g_serviceExitHook = vcfuzz::ExitReached;
  ResetDouble();
  vcfuzz::FuzzSession& s = vcfuzz::g_session;
  s.ctx = new ServiceContext();
  s.dev = new CDeviceLib();
  s.lib = new CAccessLib();
  s.ctx->deviceLib = s.dev;
  s.ctx->accessLib = s.lib;
  s.lib->m_pContext = s.ctx;
  return 0;
}
