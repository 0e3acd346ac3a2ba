// The ServerConfig section: FTP list and SMTP server.
#include <cstring>

#include "base/config_log.h"
#include "base/config_util.h"
#include "base/xml_dom.h"
#include "config/config_sections.h"
#include "config/xml_fields.h"
#include "config/xml_text.h"

namespace {

// The first four child elements, whatever their names; the number read.
int ReadFtpEntries(IXML_Node* ftp_list, FTPConfig* list) {
  IxmlList kids = ChildList(ftp_list);
  size_t pos = 0;
  int n = 0;
  while (n < kFtpServers) {
    IXML_Node* node = ListElement(kids.get(), &pos);
    if (node == nullptr) break;
    IxmlMap a = AttrList(node);
    Server_getFtpServer(a.get(), &list[n++]);
  }
  return n;
}

template <size_t N>
void ShellEscapeField(char (&field)[N]) {
  char escaped[2 * N + 1];
  BackslashEscape(escaped, sizeof(escaped), field);
  SafeStrCopy(field, N, escaped);
}

#define F(m, form) XML_FIELD(FTPConfig, m, form)
const XmlField kFtpFields[] = {
    F(Index, kInt),     F(ServerIP, kText), F(ServerPort, kInt), F(Username, kText),
    F(Password, kText), F(FilePath, kText), F(FileSize, kInt),
};
#undef F

#define F(m, form) XML_FIELD(SMTPList, m, form)
const XmlField kSmtpListFields[] = {
    F(ServerIP, kText), F(ServerPort, kInt), F(Auth, kInt), F(Username, kText), F(Password, kText), F(FromEmail, kText),
};
#undef F

// The writer numbers the recipients by position, not by the stored Index.
#define F(m, form, ...) XML_FIELD(SMTPConfig, m, form, __VA_ARGS__)
const XmlField kSmtpRecipientFields[] = {
    F(Index, kInt, kXmlReadOnly),
    F(ToEmail, kText),
    F(CcEmail, kText),
    F(Subject, kText),
};
#undef F

}  // namespace

extern "C" {

char* MakeFtpListXml(const FTPConfig* list) {
  XmlText t;
  t.Container("FTPList");
  for (int i = 0; i < kFtpServers; ++i) {
    const FTPConfig& f = list[i];
    t.Open("FTPConfig");
    WriteFields(t, kFtpFields, &f);
    t.EndEmpty();
  }
  t.Close("FTPList");
  return t.Release();
}

char* MakeSmtpListXml(const SMTPList* c) {
  XmlText t;
  t.Open("SMTPList");
  WriteFields(t, kSmtpListFields, c);
  t.EndStart();
  for (int i = 0; i < kSmtpRecipients; ++i) {
    const SMTPConfig& r = c->Recipients[i];
    t.Open("SMTPConfig");
    t.Int("Index", i);  // the entry's position, not the stored Index
    WriteFields(t, kSmtpRecipientFields, &r);
    t.EndEmpty();
  }
  t.Close("SMTPList");
  return t.Release();
}

char* MakeServerCfgXml(const ServerConfig* c) {
  XmlText t;
  t.Container("ServerConfig");
  t.Take(MakeFtpListXml(c->Ftp));
  t.Take(MakeSmtpListXml(&c->Smtp));
  t.Close("ServerConfig");
  return t.Release();
}

int Server_getFtpServer(IXML_NamedNodeMap* a, FTPConfig* f) {
  ReadFields(a, kFtpFields, f);
  return 0;
}

int Server_getSmtpServerList(IXML_NodeList* children, IXML_NamedNodeMap* a, SMTPList* c) {
  memset(c->Recipients, 0, sizeof(c->Recipients));
  size_t pos = 0;
  int n = 0;
  while (n < kSmtpRecipients) {
    IXML_Node* node = ListElement(children, &pos);
    if (node == nullptr) break;
    IxmlMap ra = AttrList(node);
    SMTPConfig& r = c->Recipients[n++];
    ReadFields(ra.get(), kSmtpRecipientFields, &r);
  }
  if (n < kSmtpRecipients) CFG_LOG("smtp server count=%d, old should be %d", n, kSmtpRecipients);
  ReadFields(a, kSmtpListFields, c);
  return 0;
}

int InternalGetServerCfg(IXML_NodeList* children, ServerConfig* c) {
  memset(c, 0, sizeof(*c));
  size_t pos = 0;
  while (IXML_Node* node = ListElement(children, &pos)) {
    if (NodeIs(node, "FTPList")) {
      int n = ReadFtpEntries(node, c->Ftp);
      if (n < kFtpServers) CFG_LOG("xml error, ftp count should be %d, not %d", kFtpServers, n);
    } else if (NodeIs(node, "SMTPList")) {
      IxmlList kids = ChildList(node);
      IxmlMap a = AttrList(node);
      Server_getSmtpServerList(kids.get(), a.get(), &c->Smtp);
    }
  }
  return 0;
}

int Server_getFtpsByXml_test(FTPConfig* list, const char* xml) {
  IxmlDoc doc = ParseConfigText(xml);
  if (!doc) {
    CFG_LOG("xml error");
    return -1;
  }
  memset(list, 0, sizeof(FTPConfig) * kFtpServers);
  IxmlList hold;
  IXML_Node* ftp = FirstElementByName(doc.get(), "FTPList", &hold);
  if (ftp == nullptr) return -1;
  int n = ReadFtpEntries(ftp, list);
  if (n != kFtpServers) CFG_LOG("ftp server count=%d, old should be %d", n, kFtpServers);
  // Credentials go onto a shell command line later.
  for (int i = 0; i < n; ++i) {
    ShellEscapeField(list[i].Username);
    ShellEscapeField(list[i].Password);
  }
  return 0;
}

}  // extern "C"
