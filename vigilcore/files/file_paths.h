// Checks of the paths the access server names in its file commands. The
// server is the unit's file manager, so its paths are used as given; what is
// refused is a path that cannot be meant: empty, relative, holding a control
// character, or longer than the command's field (it would have been cut).
#pragma once

#include <stddef.h>

#include <string>

// True when `path` is absolute, non-empty, free of control characters and
// at most maxLen bytes long.
bool ServerPathUsable(const char* path, size_t maxLen);
// True when `name` is usable as a file name or path text (not empty, no
// control character, at most maxLen bytes); it need not be absolute.
bool ServerNameUsable(const char* name, size_t maxLen);
// The path with repeated and trailing slashes, "." and ".." folded away.
std::string FoldPath(const char* path);
// True for "/" and the unit's top folders, which no file operation removes
// whole.
bool IsProtectedFolder(const char* path);
// The folded path as the kernel reaches it: the real path of its folder
// followed by its last component as it is (a link named last is the link,
// not what it points to). 0 with *out set; ENOENT or ENOTDIR when the folder
// does not exist; else the errno of the failed resolution.
int ResolveFolder(const std::string& folded, std::string* out);
// True when a resolved path is a top folder, by its name or as the real
// path of one (a top folder that is itself a link).
bool IsProtectedResolved(const std::string& resolved);
// The part of `name` from its last '/' on ("/" + name when it holds none).
std::string BaseNameWithSlash(const char* name);
// The base name without the slash.
std::string BaseName(const char* name);
// True when the name ends with ".mp3" in any case.
bool EndsWithMp3(const char* name);
