// The registry's records as the stand-in itself reads and writes them: regions, repositories (VOBs) and
// views. The rgy_ calls hand the same rows out as entries.
#ifndef VCSTORE_SITE_REGISTRY_H
#define VCSTORE_SITE_REGISTRY_H

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace vcstore {

// A view's config spec text, shared by the copies of its record and never changed in place: a stream's
// view holds a rule for each file, and a request copies its view's record at every item it names, so that
// a copy must not grow with the view.
class SharedText {
 public:
  SharedText() = default;
  SharedText(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}
  SharedText(const char* text) : SharedText(std::string(text)) {}
  operator const std::string&() const { return str(); }
  const std::string& str() const {
    static const std::string* const none = new std::string();
    return text_ ? *text_ : *none;
  }
  bool empty() const { return str().empty(); }
  // The one object the copies share (null for an empty text made without one): what is kept of a text (its
  // reading) is found by its object, never by comparing the text; whoever keeps it holds the object, so that
  // no other text takes its place meanwhile.
  const std::shared_ptr<const std::string>& source() const { return text_; }
  friend bool operator==(const SharedText& a, const std::string& b) { return a.str() == b; }
  friend bool operator!=(const SharedText& a, const std::string& b) { return a.str() != b; }
  friend bool operator==(const std::string& a, const SharedText& b) { return a == b.str(); }
  friend bool operator!=(const std::string& a, const SharedText& b) { return a != b.str(); }
  friend std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.str(); }

 private:
  std::shared_ptr<const std::string> text_;
};

struct VobRecord {
  long long id = 0;
  std::string tag;  // backslash form, "\sample"
  std::string region;
  std::string replica_uuid;  // dotted text forms
  std::string family_uuid;
  std::string kind_words;  // "sumvob", "pvob", "replicated", separated by blanks
  std::string storage;     // relative to the home: "vobs/<name>"
  std::string host;
  std::string global_path;  // empty: none
  bool is_public = true;
  std::string mount_options;
  std::string comment;
  std::string owner;
  std::string group;
  int mode = 0775;
};

struct ViewRecord {
  long long id = 0;
  std::string uuid;
  std::string tag;
  std::string region;
  std::string host;
  std::string storage;  // the copy-area root (stored form)
  std::string global_path;
  std::string kind_words;  // "snapshot", "webview", "sumview", "dynamic"
  std::string owner;
  std::string group;
  int mode = 0755;
  int text_mode = 0;
  SharedText config_spec;
  std::string stream;
  std::string activity;
  long long created = 0;
  long long accessed = 0;
  std::string comment;
};

// A replica of a repository family that lives at another site: the registry holds its VOB object entry,
// this site no storage.
struct VobReplicaRow {
  long long id = 0;
  std::string replica_uuid;  // dotted text forms
  std::string family_uuid;
  std::string host;
  std::string host_path;  // its storage folder on its own host
  std::string kind_words;
};

// A tag beyond a repository record's own: the same replica tagged in another region, or a tag of a replica
// that lives at another site.
struct VobTagRow {
  long long id = 0;
  std::string tag;  // backslash form
  std::string region;
  std::string replica_uuid;
  std::string host;
  std::string global_path;  // empty: none
  bool is_public = true;
  std::string mount_options;
  std::string comment;
};

std::string default_region();
bool region_exists(const std::string& name);
void add_region(const std::string& name, const std::string& comment);

// Tags become folder names. A view tag is letters, digits, ".", "_" and "-" (not "." or ".." alone); a VOB
// tag is one or more such names, each after a "\" or "/" (the result is the backslash form). Else 1072.
void check_view_tag(const std::string& tag);
std::string checked_vob_tag(const std::string& tag);

// Look-ups: false when there is no such record.
bool find_vob_by_tag(const std::string& tag, VobRecord& out);
bool find_vob_by_replica(const std::string& replica_uuid, VobRecord& out);
bool find_vob_by_storage(const std::string& storage, VobRecord& out);
// Every repository of the site, in the order they were made.
std::vector<VobRecord> all_vobs();
void insert_vob(VobRecord& record);
void delete_vob(long long id);
void update_vob_protection(long long id, const std::string& group, int mode);
void update_vob_kind_words(long long id, const std::string& kind_words);
// Moves a repository's own tag to another region (the site builder's).
void update_vob_region(long long id, const std::string& region);

// The entries of replicas kept elsewhere, and the further tags (`region` empty: of every region), in the
// order they were made.
std::vector<VobReplicaRow> all_vob_replica_rows();
std::vector<VobTagRow> vob_tag_rows(const std::string& region);
void insert_vob_replica_row(VobReplicaRow& row);
// 1072 when the region already has the tag (a repository record's own tag counts).
void insert_vob_tag_row(VobTagRow& row);
// Drops the further tags of a replica (the repository is about to go).
void delete_vob_tag_rows(const std::string& replica_uuid);

// A view found again while no view row of the site changed comes from what this process kept, its config spec
// the same text object as before (SharedText::source), also after a change of another row that left it.
bool find_view_by_tag(const std::string& tag, ViewRecord& out);
bool find_view_by_uuid(const std::string& uuid, ViewRecord& out);
// The view whose copy-area root is `root` (absolute, "/" separators).
bool find_view_by_root(const std::string& root, ViewRecord& out);
void insert_view(ViewRecord& record);
// Also records a config spec event of the view (view_events.h).
void update_view_config_spec(long long id, const std::string& config_spec);
void update_view_activity(long long id, const std::string& activity);
// Its events go with it.
void delete_view(long long id);

// A fresh uuid in the dotted text form.
std::string new_uuid_text();

}  // namespace vcstore

#endif  // VCSTORE_SITE_REGISTRY_H
