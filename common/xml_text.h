// Texts from outside (the access server, the settings port, stored
// schedules) looked at before Mini-XML parses them.
#pragma once

// True when the text holds the byte pair FE FF or FF FE. Mini-XML takes such
// a pair anywhere in a text for a UTF-16 byte-order mark and from there reads
// two bytes at a time, which can step over the text's NUL and on past its
// end. Neither pair occurs in UTF-8 or GB2312 text: such a text is malformed
// and is not parsed.
bool HoldsUtf16Mark(const char* text);
