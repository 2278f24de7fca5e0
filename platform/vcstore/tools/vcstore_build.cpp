// vcstore_build: builds a version-control site from its XML fixture.
//
//   vcstore_build [--home DIR] [--replace | --if-missing] FIXTURE.xml
//
// The home defaults to the stand-in's setting (VCSTORE_HOME, else var/vcstore under the build). An existing
// site is kept unless --replace is given; --if-missing makes that case a success, so that a start script
// can call the tool every time and build only on first use. The whole fixture is checked before anything
// is written.

#include "platform/vcstore/tools/site_builder.h"
#include "platform/vcstore/tools/site_fixture.h"
#include "platform/vcstore/vcstore_config.h"

#include <filesystem>
#include <iostream>
#include <string>

namespace {

int usage() {
  std::cerr << "usage: vcstore_build [--home DIR] [--replace | --if-missing] FIXTURE.xml\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string home;
  std::string fixture;
  bool replace = false;
  bool if_missing = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--home" && i + 1 < argc) {
      home = argv[++i];
    } else if (arg == "--replace") {
      replace = true;
    } else if (arg == "--if-missing") {
      if_missing = true;
    } else if (!arg.empty() && arg[0] != '-' && fixture.empty()) {
      fixture = arg;
    } else {
      return usage();
    }
  }
  if (fixture.empty() || (replace && if_missing) || (!home.empty() && home[0] == '-')) return usage();
  if (home.empty()) home = vcstore::home();

  if (if_missing && std::filesystem::exists(std::filesystem::path(home) / "site.db")) {
    std::cout << "vcstore_build: a site already exists in " << home << "\n";
    return 0;
  }
  try {
    vcstore::build_site(vcstore::read_site_fixture_file(fixture), home, replace);
  } catch (const vcstore::FixtureError& e) {
    std::cerr << "vcstore_build: " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "vcstore_build: cannot build the site: " << e.what() << "\n";
    return 1;
  }
  std::cout << "vcstore_build: built the site of " << fixture << " in " << home << "\n";
  return 0;
}
