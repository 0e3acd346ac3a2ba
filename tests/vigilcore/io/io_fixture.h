// A session for the IO tests: a context and a CAccessLib whose session
// socket is one end of a socket pair; the test reads the unit's frames from
// the other end with accsim's own codec.
#pragma once

#include <string>

#include "access_lib.h"
#include "acc_codec.h"
#include "service_context.h"

namespace iotest {

class SessionPeer {
 public:
  SessionPeer();
  ~SessionPeer();
  SessionPeer(const SessionPeer&) = delete;
  SessionPeer& operator=(const SessionPeer&) = delete;

  // The next frame the unit sent within `ms`; false when none came.
  bool Next(accsim::Frame* f, int ms = 2000);
  // The peer's end (to write to the unit or to close).
  int fd() const { return peer_; }
  // The ord attribute of an xm frame ("" otherwise).
  static std::string Ord(const accsim::Frame& f);

  ServiceContext ctx;
  CAccessLib lib;

 private:
  int peer_ = -1;
  accsim::StreamDecoder dec_;
};

}  // namespace iotest
