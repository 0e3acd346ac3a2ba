// libFuzzer target: arbitrary bytes as a configuration document, through the
// whole-document reader (every section reader) and back out through the
// writer, and as an FTP list for the shell-escaping reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "config/config_document.h"
#include "config/config_sections.h"
#include "config/xml_dom.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // the document ends at its first NUL, as a file read does
  IxmlDoc doc = ParseConfigText(text.c_str());
  if (doc) {
    IxmlList hold;
    IXML_Node* root = FirstElementByName(doc.get(), "ORLISKConfig", &hold);
    if (root != nullptr) {
      std::unique_ptr<GlobalConfig> g(new GlobalConfig);
      IxmlList kids = ChildList(root);
      ReadConfigDocument(kids.get(), g.get());
      free(MakeConfigDocumentXml(g.get()));
    }
  }
  FTPConfig list[kFtpServers];
  Server_getFtpsByXml_test(list, text.c_str());
  return 0;
}
