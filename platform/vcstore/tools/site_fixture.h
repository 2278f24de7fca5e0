// The XML fixture that describes a whole version-control site, and its reader. The reader checks every
// name and reference before anything is written, so that a faulty fixture leaves no half-built site.
//
//   <site realm="SAMPLE" default-region="main">
//     <region name="main" comment="..."/>
//     <group name="dev"/>
//     <user login="alice" full-name="..." password="..." group="dev" groups="ops qa" active="true"
//           administrator="false"/>                  (password-hash="$y$..." instead of password)
//     <vob tag="\sample" kind="plain|project" owner="alice" group="dev" mode="0775" public="true"
//          replicated="false" comment="..." region="main" admin="\admin" atomic-checkin="false">
//                                                  (admin: its administration VOB, any other VOB of the
//                                                  fixture)
//       <replica name="..." host="..." deleted="false"/>
//       <replica name="remote" host="..." tag="\sample_remote" region="west" host-path="/vobs/sample"/>
//                                                  (a replica registered here: its VOB entry and its tag)
//       <tag region="west" name="\sample" comment="..."/>   (this replica's tag in another region; name: the
//                                                  VOB's tag by default)
//       <type kind="branch|label|attribute|hyperlink|element" name="dev" value-kind="text" merge="0"
//             name-rule="*.c *.h"/>                   (element types: names they are chosen for)
//             scope="none|global|local" shared-mastership="false"    (vob_type.h)
//             occurs="none|element|branch|version" dbid="2147483653"
//                                                  (dbid: the id the type takes, 1 to 4294967295)
//             default="draft"                           (attribute types: the default value, cmd_mkattr.h)
//       <element path="src" kind="directory|file" owner="alice" group="dev" mode="0775">
//         <branch name="dev" from="/trunk/1" master="remote"/>   (the branch type must be a <type>; a
//                                                  master names a <replica> that masters the branch)
//         <version branch="/trunk" file="data/a.c" comment="..." count="1">   (a file beside the fixture,
//                                                  or <contents>; count: that many versions alike, the
//                                                  labels and attributes on the last)
//           <contents>text</contents> <label name="REL1"/> <attribute name="Status" value="ready"/>
//         </version>
//         <attribute name="..." value="..."/>
//       </element>
//       <symlink path="src/current" target="hello.c"/>
//       <hyperlink type="DesignDoc" from="src/hello.c" to="docs^^/trunk/1" from-text="..." to-text="..."/>
//                                                  (or to-replica="remote" to-dbid="42": an object of a
//                                                  replica kept elsewhere; neither: no to end)
//       <lock object="src/readme" by="admin" exempt="bob carol" obsolete="false" comment="..."/>
//                                                  (object: an element path, "path^^<branch path>" or a
//                                                  type selector)
//     </vob>
//     <vob tag="\pvob" kind="project" ...>     (Oxa objects, made in document order; owner: the VOB's)
//       <component name="sample" root="\sample" owner="admin"/>   (the repository's root folder)
//       <folder name="Tools" parent="RootFolder" owner="admin"/>
//       <project name="Sample" folder="Tools" owner="admin" components="sample" zr-status="0|1|2"
//                single-stream="false" rec-level="full" baseline-template="..."
//                userdb="DEFCT" dbset="SAMPL"/>   (change-request enabled: where its project record lies)
//       <policy project="Sample" number="5" enabled="true"/>
//       <stream name="Sample_Integration" project="Sample" owner="admin" integration="true"
//               foundation="sample_INITIAL"/>              (baselines separated by blanks)
//       <baseline name="BL1" stream="Sample_Integration" owner="admin" components="sample" level="full"
//                 promotion-level="B"/>            (a level of the repository's promotion levels)
//       <promotion-levels levels="A B C" default="B"/>   (the repository's levels, lowest first; before
//                                                  the baselines that name them)
//       <activity name="fix" stream="..." owner="alice" title="..." record="DEFCT00000001"
//                 record-type="Defect" userdb="DEFCT" dbset="SAMPL"/>   (the record it is bound to)
//       <change-set activity="fix" vob="\sample" version="src/a.c^^/trunk/2"/>   (a version of an earlier
//                                                  repository in the activity's change set)
//     </vob>
//     <view tag="alice_dev" owner="alice" kind="web|snapshot|dynamic" stream="..." activity="...">
//       <config-spec>rules</config-spec>
//       <load scope="src"/>
//       <checkout path="sample/src/readme" reserved="true" comment="..."/>
//       <event kind="4" offset="-3600" user="alice"/>   (an event of its server, seconds from its creation)
//     </view>
//   </site>
//
// A view with a copy area gets its root at "views/<tag>" in the home; a dynamic view has none.
#ifndef VCSTORE_SITE_FIXTURE_H
#define VCSTORE_SITE_FIXTURE_H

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
  bool deleted = false;
  // A replica registered at this site: its tag there, the tag's region and its storage on its host.
  std::string tag;
  std::string region;
  std::string host_path;
};

// A further tag of a repository's own replica.
struct FixtureVobTag {
  std::string region;
  std::string tag;
  std::string comment;
};

struct FixtureType {
  std::string kind;  // "branch", "label", "attribute", "hyperlink" or "element"
  std::string name;
  int value_kind = 4;     // attributes: 1 integer, 2 real, 3 time, 4 text, 5 opaque
  int merge = 0;          // element types: merge type 0-3
  std::string name_rule;  // element types: the file name patterns it is chosen for, blank-separated
  int globalness = 0;     // 0 none, 1 global, 2 local
  bool shared_mastership = false;
  std::string master;         // the replica that masters the type; empty: this one
  bool has_default = false;   // attribute types: a default value is given
  std::string default_value;  // as stored (a text without quotes)
  int occurs = -1;            // instance constraint 0-3 (vob_type.h); -1: the type's default
  long long dbid = 0;         // the id the type takes; 0: the next one
};

struct FixtureAttribute {
  std::string name;
  std::string value;
};

struct FixtureVersion {
  std::string branch = "/trunk";
  std::string contents;  // the text, or the file's bytes
  std::vector<std::string> labels;
  std::vector<FixtureAttribute> attributes;
  std::string comment;  // of its creation event
  int count = 1;        // versions made alike; labels and attributes go to the last
};

struct FixtureBranch {
  std::string name;    // its branch type
  std::string from;    // version id it sprouts from
  std::string master;  // the replica that masters it; empty: this one
};

struct FixtureElement {
  std::string path;  // below the repository root, "/" separators
  bool directory = false;
  bool symlink = false;
  std::string target;  // symbolic links
  std::string owner, group;
  int mode = 0;  // 0: 0775 for folders, 0664 for files
  // Branches and versions in the order given, so that a branch may sprout from an earlier version.
  struct Step {
    bool is_branch = false;
    FixtureBranch branch;
    FixtureVersion version;
  };
  std::vector<Step> steps;
  std::vector<FixtureAttribute> attributes;
};

struct FixtureHyperlink {
  std::string type, from, to, from_text, to_text;  // ends: element paths, "path^^<version id>" for versions
  // A to end in a replica of this repository kept at another site (its name and the object's id there);
  // with neither this nor `to`, the hyperlink has no to end.
  std::string to_replica;
  long long to_dbid = 0;
};

struct FixtureLock {
  std::string object;  // an element path, "path^^<branch path>" or a type selector ("brtype:dev")
  std::string by;
  std::vector<std::string> exempt;
  bool obsolete = false;
  std::string comment;
};

// One Oxa object of a project repository: its kind ("component", "folder", "project", "policy", "stream",
// "baseline", "activity", "change-set", "promotion-levels") and its attributes, checked by the reader and
// made in order by the builder. A change-set entry names its activity (name), the repository tag (parent) and
// the version ("path^^<version id>", title).
struct FixtureOxa {
  std::string kind;
  std::string name, owner, parent, title, level, template_text;
  std::vector<std::string> refs;  // components of a project or baseline, foundation of a stream, levels
  int number = 0;                 // zr-status of a project, number of a policy
  bool flag = false;              // single-stream, integration, enabled
  std::string record, record_type, userdb, dbset;  // userdb and dbset also of a project's record
  std::string promotion_level;                     // of a baseline; the default of promotion-levels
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
  std::vector<FixtureVobTag> tags;
  std::vector<FixtureType> types;
  std::vector<FixtureElement> elements;
  std::vector<FixtureHyperlink> hyperlinks;
  std::vector<FixtureLock> locks;
  std::vector<FixtureOxa> oxa;
  std::string region;  // the region of its own tag; empty: the site's default region
  std::string admin;   // the tag of its administrative repository; empty: none
  bool atomic_checkin = false;
};

struct FixtureCheckout {
  std::string path;  // relative to the copy-area root
  bool reserved = true;
  std::string comment;
};

// An event of a view's server (site/view_events.h): its kind (0 to 6), its time as seconds from the view's
// creation (negative: before it), and who caused it (the view's owner by default).
struct FixtureViewEvent {
  int kind = 0;
  long long offset = 0;
  std::string user;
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
  std::vector<FixtureCheckout> checkouts;
  std::vector<FixtureViewEvent> events;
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

// Reads and checks a fixture; FixtureError names the element and what is wrong. Version contents given as
// files are read from `base` (the fixture's folder; a path that leaves it is refused), at most 16 MiB each.
FixtureSite read_site_fixture_text(const std::string& text, const std::string& base = std::string());
FixtureSite read_site_fixture_file(const std::string& path);

}  // namespace vcstore

#endif  // VCSTORE_SITE_FIXTURE_H
