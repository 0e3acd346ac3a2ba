// ModuleConfigId: the numbers that name one configuration section or part in
// requests to the main-control service. One table says, for every id, where
// the part lies in GlobalConfig, its element name and its reader and writer;
// the document reader and writer and the request handlers are driven by it.
#pragma once

#include <ixml.h>

#include <cstddef>
#include <cstdint>

// A part's reader takes the part's element; its writer returns a heap text.
typedef int (*ConfigPartReader)(IXML_Node* element, void* part);
typedef char* (*ConfigPartWriter)(void* part);

struct ModuleConfigEntry {
  int get_id;
  int set_id;           // -1: no set request exists
  const char* part;     // record name
  const char* element;  // element of the part's XML text
  int32_t offset;       // in GlobalConfig of this build; -1: not in the image
  uint32_t size;
  ConfigPartReader reader;  // NULL until the section's code is in the library
  ConfigPartWriter writer;
};

extern const ModuleConfigEntry kModuleConfigTable[];
extern const size_t kModuleConfigCount;

const ModuleConfigEntry* FindModuleConfig(int get_id);
const ModuleConfigEntry* FindModuleConfigBySetId(int set_id);

// The sections of the document, in the order the document writes them.
extern const int kDocumentSectionIds[];
extern const size_t kDocumentSectionCount;
// The section whose element is named so, or NULL.
const ModuleConfigEntry* FindDocumentSection(const char* element);
