// vcstore_build: builds a version-control site from its XML fixture.
//
//   vcstore_build [--home DIR] [--replace | --if-missing] FIXTURE.xml
//
// The home defaults to the stand-in's setting (VCSTORE_HOME, else var/vcstore under the build). An existing
// site is kept unless --replace is given; --if-missing makes that case a success, so that a start script
// can call the tool every time and build only on first use. The whole fixture is checked before anything
// is written.

#include "platform/storecommon/build_tool_args.h"
#include "platform/vcstore/base/vcstore_config.h"
#include "platform/vcstore/tools/site_builder.h"
#include "platform/vcstore/tools/site_fixture.h"

#include <filesystem>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  storecommon::BuildToolArgs args;
  if (!storecommon::parse_build_tool_args(argc, argv, args) || (!args.home.empty() && args.home[0] == '-'))
    return storecommon::build_tool_usage("vcstore_build");
  std::string home = args.home;
  const std::string& fixture = args.fixture;
  if (home.empty()) home = vcstore::home();

  if (args.if_missing && std::filesystem::exists(std::filesystem::path(home) / "site.db")) {
    std::cout << "vcstore_build: a site already exists in " << home << "\n";
    return 0;
  }
  try {
    vcstore::build_site(vcstore::read_site_fixture_file(fixture), home, args.replace);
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
