#include "platform/storecommon/build_tool_args.h"

#include <iostream>

namespace storecommon {

bool parse_build_tool_args(int argc, const char* const* argv, BuildToolArgs& out) {
  out = BuildToolArgs();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--home" && i + 1 < argc) {
      out.home = argv[++i];
    } else if (arg == "--replace") {
      out.replace = true;
    } else if (arg == "--if-missing") {
      out.if_missing = true;
    } else if (!arg.empty() && arg[0] != '-' && out.fixture.empty()) {
      out.fixture = arg;
    } else {
      return false;
    }
  }
  return !out.fixture.empty() && !(out.replace && out.if_missing);
}

int build_tool_usage(const char* program) {
  std::cerr << "usage: " << program << " [--home DIR] [--replace | --if-missing] FIXTURE.xml\n";
  return 2;
}

}  // namespace storecommon
