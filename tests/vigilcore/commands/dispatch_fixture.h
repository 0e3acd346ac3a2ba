// A session object, its context and a settings file for running commands
// through the real dispatcher.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "access_lib.h"
#include "device_lib.h"
#include "service_context.h"
#include "service_double.h"

struct DispatchResult {
  int rc = 0;
  std::string reply1;
  std::string reply2;
};

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Replaces platform.conf.
  static void WriteConf(const std::string& text);
  static std::string ReadConf();
  // Runs one command text as the receive thread hands it over.
  DispatchResult Run(const std::string& text);

  ServiceContext ctx;
  CDeviceLib dev;
  std::unique_ptr<CAccessLib> lib;
};

// The reply documents as Mini-XML writes them.
std::string Reply(const std::string& rootAttrs);

constexpr const char kBaseConf[] =
    "devid={6F9619FF-8B86-D011-B42D-00C04FC964FF}\n"
    "accessip=192.168.1.2\n"
    "accessport=8000\n"
    "devname=door1\n"
    "model=KV100\n"
    "needLog=0\n";
