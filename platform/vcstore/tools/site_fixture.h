// The XML fixture that describes a whole version-control site, and its reader. The reader checks every
// name and reference before anything is written, so that a faulty fixture leaves no half-built site.
//
//   <site realm="SAMPLE" default-region="main">
//     <region name="main" comment="..."/>
//     <group name="dev"/>
//     <user login="alice" full-name="..." password="..." group="dev" groups="ops qa" active="true"
//           administrator="false"/>                  (password-hash="$y$..." instead of password)
//     <vob tag="\sample" kind="plain|project" owner="alice" group="dev" mode="0775" public="true"
//          replicated="false" comment="...">
//       <replica name="..." host="..."/>
//     </vob>
//     <view tag="alice_dev" owner="alice" kind="web|snapshot|dynamic" stream="..." activity="...">
//       <config-spec>rules</config-spec>
//       <load scope="src"/>
//     </view>
//   </site>
//
// A view with a copy area gets its root at "views/<tag>" in the home; a dynamic view has none.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace vcstore {

class FixtureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct FixtureUser {
  std::string login;
  std::string full_name;
  std::string password;       // clear text, hashed while building; or
  std::string password_hash;  // a ready hash
  std::string group;
  std::vector<std::string> groups;
  bool active = true;
  bool administrator = false;
};

struct FixtureReplica {
  std::string name;
  std::string host;
};

struct FixtureVob {
  std::string tag;
  bool project = false;
  std::string owner;
  std::string group;  // empty: the owner's primary group
  int mode = 0775;
  bool is_public = true;
  bool replicated = false;
  std::string comment;
  std::vector<FixtureReplica> replicas;
};

struct FixtureView {
  std::string tag;
  std::string owner;
  std::string kind;  // "web", "snapshot" or "dynamic"
  std::string stream;
  std::string activity;
  bool has_config_spec = false;
  std::string config_spec;
  std::vector<std::string> loads;
};

struct FixtureSite {
  std::string realm;
  std::string default_region;
  std::vector<std::pair<std::string, std::string>> regions;  // name, comment
  std::vector<std::string> groups;
  std::vector<FixtureUser> users;
  std::vector<FixtureVob> vobs;
  std::vector<FixtureView> views;
};

// Reads and checks a fixture; FixtureError names the element and what is wrong.
FixtureSite read_site_fixture_text(const std::string& text);
FixtureSite read_site_fixture_file(const std::string& path);

}  // namespace vcstore
