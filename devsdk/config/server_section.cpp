// The ServerConfig section: FTP list and SMTP server.
#include <cstring>

#include "base/config_log.h"
#include "base/config_util.h"
#include "base/xml_dom.h"
#include "config/config_sections.h"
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

}  // namespace

extern "C" {

char* MakeFtpListXml(const FTPConfig* list) {
  XmlText t;
  t.Container("FTPList");
  for (int i = 0; i < kFtpServers; ++i) {
    const FTPConfig& f = list[i];
    t.Open("FTPConfig");
    t.Int("Index", f.Index);
    t.Esc("ServerIP", f.ServerIP);
    t.Int("ServerPort", f.ServerPort);
    t.Esc("Username", f.Username);
    t.Esc("Password", f.Password);
    t.Esc("FilePath", f.FilePath);
    t.Int("FileSize", f.FileSize);
    t.EndEmpty();
  }
  t.Close("FTPList");
  return t.Release();
}

char* MakeSmtpListXml(const SMTPList* c) {
  XmlText t;
  t.Open("SMTPList");
  t.Esc("ServerIP", c->ServerIP);
  t.Int("ServerPort", c->ServerPort);
  t.Int("Auth", c->Auth);
  t.Esc("Username", c->Username);
  t.Esc("Password", c->Password);
  t.Esc("FromEmail", c->FromEmail);
  t.EndStart();
  for (int i = 0; i < kSmtpRecipients; ++i) {
    const SMTPConfig& r = c->Recipients[i];
    t.Open("SMTPConfig");
    t.Int("Index", i);  // the entry's position, not the stored Index
    t.Esc("ToEmail", r.ToEmail);
    t.Esc("CcEmail", r.CcEmail);
    t.Esc("Subject", r.Subject);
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
  AttrInt(a, "Index", &f->Index);
  AttrInt(a, "ServerPort", &f->ServerPort);
  AttrInt(a, "FileSize", &f->FileSize);
  AttrText(a, "ServerIP", f->ServerIP);
  AttrText(a, "Username", f->Username);
  AttrText(a, "Password", f->Password);
  AttrText(a, "FilePath", f->FilePath);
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
    AttrInt(ra.get(), "Index", &r.Index);
    AttrText(ra.get(), "ToEmail", r.ToEmail);
    AttrText(ra.get(), "CcEmail", r.CcEmail);
    AttrText(ra.get(), "Subject", r.Subject);
  }
  if (n < kSmtpRecipients) CFG_LOG("smtp server count=%d, old should be %d", n, kSmtpRecipients);
  AttrText(a, "ServerIP", c->ServerIP);
  AttrInt(a, "ServerPort", &c->ServerPort);
  AttrInt(a, "Auth", &c->Auth);
  AttrText(a, "Username", c->Username);
  AttrText(a, "Password", c->Password);
  AttrText(a, "FromEmail", c->FromEmail);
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
