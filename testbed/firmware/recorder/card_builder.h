// The recorder's card builder: a storage card's record tree written from a
// JSON table, as the unit's recorder leaves it (record files with their
// 304-byte sidecars, pictures, rec_type.idx minute letters, and the /tmp
// markers of files still being written), including the damaged forms a
// card may hold.
//
// The table is an array of rows; every row names what it writes:
//   {"start": "2026-12-15 10:00:00", "duration": 60, "type": "manual",
//    "kind": "av", "stream": 1, "format": "qfl", "clip": "/path/of/bytes",
//    "size": 100, "sidecar": "whole", "marker": false, "root": "/mnt/mmc0"}
//     a record file <root>/<type>/YYYYMMDD/HHMMSS-<kind>_<stream>.<format>;
//     "start" is a local wall clock (the process's TZ); the file holds the
//     clip's bytes, or "size" filler bytes without a clip (default 100);
//     "sidecar": "whole" (default), "absent", "short" (100 bytes) or
//     "reversed" (its end before its start); "marker" writes
//     /tmp/YYYYMMDD<name> as the recorder does while it writes the file.
//   {"picture": "snap", "start": "...", "type": "motion", "ok": false}
//     <root>/<type>/YYYYMMDD/<picture>_HHMMSS.jpg (".jpg.ok" with "ok"),
//     its mtime the start; "size" bytes (default 300).
//   {"index": "motion", "day": "20261204", "length": 1440,
//    "paint": [[602, 602, "B"], [700, 705, "B"]]}
//     <root>/<type>/<day>/rec_type.idx: "length" bytes of 'C' (a short file
//     when under 1440) with the painted minute ranges (both ends included).
#pragma once

#include <string>
#include <vector>

namespace recsim {

// What a built card holds: the paths written, in table order.
struct BuiltCard {
  std::vector<std::string> files;
};

// Writes the table's tree; false with *error set on a malformed table or a
// failed write (what was written before stays).
bool BuildCard(const std::string& json, BuiltCard* card, std::string* error);

}  // namespace recsim
