// Mini-XML built messages: declaration, one element root, attributes in
// the order given.
#include <mxml.h>
#include <string.h>

#include "access_session.h"
#include "xml_text.h"

namespace {
const char kXmlDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

struct MxmlTree {
  mxml_node_t* node;
  ~MxmlTree() {
    if (node != nullptr) mxmlDelete(node);
  }
};
}  // namespace

int BuildRootXml(char* out, size_t cap, const char* const* attrs, size_t nAttrs) {
  if (out == nullptr || cap == 0) return -1;
  out[0] = '\0';
  MxmlTree xml{mxmlLoadString(nullptr, kXmlDecl, MXML_NO_CALLBACK)};
  if (xml.node == nullptr) return -1;
  mxml_node_t* root = mxmlNewElement(xml.node, "root");
  if (root == nullptr) return -1;
  for (size_t i = 0; i + 1 < nAttrs * 2; i += 2) {
    mxmlElementSetAttr(root, attrs[i], attrs[i + 1] != nullptr ? attrs[i + 1] : "");
  }
  const int n = mxmlSaveString(xml.node, out, static_cast<int>(cap), MXML_NO_CALLBACK);
  // A message that does not fit is not sent cut.
  if (n < 0 || static_cast<size_t>(n) >= cap) {
    out[0] = '\0';
    return -1;
  }
  return n;
}

MxmlDoc::MxmlDoc(const char* text) {
  if (text == nullptr || HoldsUtf16Mark(text)) return;
  // Parsed below a node of our own: on a malformed text Mini-XML leaves the
  // nodes it had built under the given parent, while without one they leak.
  mxml_node_t* top = mxmlNewElement(MXML_NO_PARENT, "#doc");
  if (top == nullptr) return;
  if (mxmlLoadString(top, text, MXML_OPAQUE_CALLBACK) == nullptr) {
    mxmlDelete(top);
    return;
  }
  node = top;
}

MxmlDoc::~MxmlDoc() {
  if (node != nullptr) mxmlDelete(node);
}

mxml_node_t* MxmlDoc::Root() const {
  if (node == nullptr) return nullptr;
  // mxmlFindElement starts below its first argument.
  if (mxmlGetType(node) == MXML_ELEMENT) {
    const char* name = mxmlGetElement(node);
    if (name != nullptr && strcmp(name, "root") == 0) return node;
  }
  return mxmlFindElement(node, node, "root", nullptr, nullptr, MXML_DESCEND);
}
