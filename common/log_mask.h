// Command and reply texts as they may be printed: secrets left out.
#pragma once

#include <string>

// The text with the value of every ftpPwd attribute left out (quoted with
// either quote, unquoted, with blanks around "="); longer names that only
// contain the word are kept.
std::string LogSafeCommandText(const char* text);
