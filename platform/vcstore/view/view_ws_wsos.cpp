#include "platform/vcstore/view/view_ws_wsos.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/view_ws_session.h"
#include "platform/vcstore/vob/vob_model.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace vcstore {
namespace {

struct Wso {
  std::string dir, leaf;
  tbs_oid_t replica_oid;
  tbs_oid_t oid;
};

// The repositories' tags as lists of names, longest first, with their replicas: a path belongs to the first
// whose names begin it. The answer for a path is the path's own when it is a tag, else its folder's, which is
// kept: the names of one folder mostly come together, so each folder's names are matched once.
struct TagTable {
  struct Entry {
    std::vector<std::string> names;
    tbs_oid_t replica;
  };
  std::vector<Entry> entries;
  std::map<std::string, tbs_oid_t> tags;  // "a/b" for the tag "\a\b"
  std::string last_folder;
  bool last_found = false;
  tbs_oid_t last_replica{};

  static std::vector<std::string> names_of(const std::string& path) {
    std::vector<std::string> names;
    std::string current;
    for (char c : path + "/") {
      if (c == '/' || c == '\\') {
        if (!current.empty()) names.push_back(current);
        current.clear();
      } else {
        current += c;
      }
    }
    return names;
  }

  TagTable() {
    for (const VobRecord& r : all_vobs()) {
      Entry e{names_of(r.tag), {}};
      if (e.names.empty() || tbs_str_to_oid(r.replica_uuid.c_str(), &e.replica) != 0) continue;
      std::string joined;
      for (const std::string& name : e.names) joined += (joined.empty() ? "" : "/") + name;
      tags.emplace(joined, e.replica);
      entries.push_back(e);
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.names.size() > b.names.size(); });
  }

  bool match(const std::string& path, tbs_oid_t& out) const {
    const std::vector<std::string> names = names_of(path);
    for (const Entry& e : entries) {
      if (e.names.size() <= names.size() && std::equal(e.names.begin(), e.names.end(), names.begin())) {
        out = e.replica;
        return true;
      }
    }
    return false;
  }

  // False for a path no repository holds. `path` and `folder` as the loaded table keeps them ("/", no
  // leading or trailing one).
  bool replica_of(const std::string& path, const std::string& folder, tbs_oid_t& out) {
    auto tag = tags.find(path);
    if (tag != tags.end()) {
      out = tag->second;
      return true;
    }
    if (folder.empty()) return false;
    if (folder != last_folder || last_folder.empty()) {
      last_folder = folder;
      last_found = match(folder, last_replica);
    }
    out = last_replica;
    return last_found;
  }
};

// One block: the records first, then their texts.
view_ws_wso_t* block_of(const std::vector<Wso>& wsos) {
  size_t texts = 0;
  for (const Wso& w : wsos) texts += w.dir.size() + w.leaf.size() + 2;
  const size_t records = sizeof(view_ws_wso_t) * wsos.size();
  char* block = static_cast<char*>(std::malloc(records + texts));
  if (block == nullptr) throw std::bad_alloc();
  auto* out = reinterpret_cast<view_ws_wso_t*>(block);
  char* text = block + records;
  for (size_t i = 0; i < wsos.size(); ++i) {
    const Wso& w = wsos[i];
    std::memcpy(text, w.dir.c_str(), w.dir.size() + 1);
    out[i].dir = text;
    text += w.dir.size() + 1;
    std::memcpy(text, w.leaf.c_str(), w.leaf.size() + 1);
    out[i].leaf = text;
    text += w.leaf.size() + 1;
    out[i].replica_oid = w.replica_oid;
    out[i].oid = w.oid;
  }
  return out;
}

}  // namespace
}  // namespace vcstore

using namespace vcstore;

int view_ws_get_unvisited_wsos(view_handle_t view, int* continuation, int, int, int max, view_ws_wso_t** wsos,
                               int* count) {
  if (!view || !continuation || !wsos || !count || *continuation < 0 || max < 1) return TBS_ST_INVALID;
  *wsos = nullptr;
  *count = 0;
  return vcs_call("view_ws_get_unvisited_wsos", [&]() -> int {
    if (int code = fail_point("view_ws_get_unvisited_wsos")) return code;
    storecommon::SqliteDb& db = ws_area_db(view_area(view));
    const int batch = max < VIEW_WS_WSOS_BATCH_MAX ? max : VIEW_WS_WSOS_BATCH_MAX;
    // The rowid orders the records and is the continuation: a batch goes on after the last one handed out.
    SqliteStmt q(db.handle(),
                 "SELECT rowid, path, kind, element_oid, version_oid FROM loaded WHERE rowid > ?1 "
                 "ORDER BY rowid LIMIT ?2");
    q.bind(1, static_cast<long long>(*continuation)).bind(2, static_cast<long long>(batch));
    TagTable tags;
    std::vector<Wso> found;
    long long last = 0;
    while (q.step()) {
      last = q.int64(0);
      if (last > INT_MAX) throw VcsError(TBS_ST_ERROR, "too many records for the continuation");
      const std::string path = q.utf8(1);
      Wso w;
      const size_t slash = path.rfind('/');
      w.dir = slash == std::string::npos ? std::string() : path.substr(0, slash);
      w.leaf = slash == std::string::npos ? path : path.substr(slash + 1);
      if (!tags.replica_of(path, w.dir, w.replica_oid))
        throw VcsError(TBS_ST_NOT_FOUND, "no repository holds " + path);
      const std::string oid = q.int32(2) == kMtypeSymlink ? q.utf8(3) : q.utf8(4);
      if (tbs_str_to_oid(oid.c_str(), &w.oid) != 0) throw VcsError(TBS_ST_ERROR, "unreadable id of " + path);
      found.push_back(std::move(w));
    }
    if (found.empty()) {
      *continuation = 0;
      return 0;
    }
    *wsos = block_of(found);
    *count = static_cast<int>(found.size());
    *continuation = static_cast<int>(last);
    return 0;
  });
}

void view_ws_free_unvisited_wsos(view_ws_wso_t* wsos, int) { std::free(wsos); }
