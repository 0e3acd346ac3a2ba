// The command line of the test tools (accsim, fwsim, vc_demo): long
// options through getopt_long, with a missing value, an unknown option and
// a stray argument named in the error text.
#pragma once

#include <getopt.h>

#include <functional>
#include <string>

namespace testbed {

// Calls `take` (the option's code, its value or "") for each option of
// `argv` in turn; `take` returns 0 to go on, 1 when --help was asked and -1
// on a bad value (it fills `err` then). The result: 0, 1 (--help) or -1.
inline int ForEachOption(int argc, char** argv, const struct option* longOpts,
                         const std::function<int(int, const std::string&)>& take, std::string* err) {
  auto fail = [&](const std::string& why) {
    if (err) *err = why;
    return -1;
  };
  // 0: getopt starts afresh (a parser may run more than once in a process).
  optind = 0;
  opterr = 0;
  for (;;) {
    const int c = getopt_long(argc, argv, ":", longOpts, nullptr);
    if (c == -1) break;
    if (c == ':') return fail(std::string(argv[optind - 1]) + " needs a value");
    if (c == '?') return fail("unknown option '" + std::string(argv[optind - 1]) + "'");
    const int r = take(c, optarg != nullptr ? optarg : "");
    if (r != 0) return r;
  }
  if (optind < argc) return fail("unexpected argument '" + std::string(argv[optind]) + "'");
  return 0;
}

}  // namespace testbed
