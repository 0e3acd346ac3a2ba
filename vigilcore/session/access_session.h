// The access-server session: registration, keepalive, receive dispatch and
// the messages the unit sends on its own.
#pragma once

#include <mxml.h>
#include <stddef.h>

#include <string>

#include "access_frame.h"

class CAccessLib;
struct ServiceContext;
struct DevSdkDevInfo;

// Owns a parsed XML text. A text without declaration parses to the root
// element itself, so the search for root takes the top node into account.
struct MxmlDoc {
  mxml_node_t* node = nullptr;
  explicit MxmlDoc(const char* text);
  ~MxmlDoc();
  MxmlDoc(const MxmlDoc&) = delete;
  MxmlDoc& operator=(const MxmlDoc&) = delete;
  // The element "root" anywhere in the tree, the top node included.
  mxml_node_t* Root() const;
};

// Registration.
int register_to_access(CAccessLib* lib);
// Reads the login reply; *outFlag 0 when it has a root element.
int parse_login_ret(CAccessLib* lib, const RecvFrameInfo* info, int* outFlag);
int kv_keepalive(CAccessLib* lib);
int parse_period_ret(CAccessLib* lib, const RecvFrameInfo* info, int* outFlag);
// 1 link up (or not testable), 0 down.
int get_eth0_link();

// What dev_login reports beyond the context.
struct DevLoginInputs {
  std::string client;     // text at the start of the device-information block
  std::string fw;         // firmware version text
  unsigned char mac[6] = {};
  int ioIn1 = -1, ioIn2 = -1;
  int moDet1 = 0;
  std::string compileTime;
};
// The dev_login text (the one message not built with Mini-XML).
std::string BuildDevLogin(ServiceContext* ctx, const DevLoginInputs& in);
// The 10 characters after "build " in a firmware version text; "" when none.
std::string FactoryDateFromVersion(const char* fw);

// Receive path.
int kv_response_back_message(CAccessLib* lib, int sock, const RecvFrameInfo* info);
int parse_message_kv(CAccessLib* lib, char* reply1, const RecvFrameInfo* info, char* reply2);
int parse_message_kvaudio(CAccessLib* lib, const RecvFrameInfo* info);
int parse_message_kvfile(CAccessLib* lib, const RecvFrameInfo* info);
int parse_message_kvtrans(CAccessLib* lib, const RecvFrameInfo* info);
int ResponsebackMessageKV(CAccessLib* lib, int sock, const char* text, int check);

// Largest talk-audio payload that is played; larger ends the process.
constexpr size_t kMaxTalkAudio = 8191;

// Builds <?xml ...?><root a="v" .../> with Mini-XML into out[0..cap) from
// nAttrs name/value pairs (attrs holds 2 x nAttrs texts); the length, or -1
// when it does not fit.
int BuildRootXml(char* out, size_t cap, const char* const* attrs, size_t nAttrs);

// Sends an xm frame with `text` on the session socket (online only).
int SendXmMessage(CAccessLib* lib, const char* text, size_t len);
