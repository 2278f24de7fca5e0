/*
 * Writes one text listing per requested directory version into temporary files and hands their
 * paths back in the caller's area. For each version listing_text builds the text from the record
 * and write_listing puts it on disk. The entry point keeps track of the finished files so that a
 * failure part way can remove them.
 */
#include "platform/vcstore/vob/content/vob_utl_ddiff.h"

#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_obj.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vcstore {
namespace {

// Entry kinds of a listing.
enum { kListFile = 0, kListDir = 1, kListLink = 2 };

// The length in bytes goes first, so a text may itself hold spaces, colons or newlines: "a b"
// becomes "3:a b " and an empty text "0: ".
void put_field(std::string& line, const std::string& text) {
  line += std::to_string(text.size()) + ":" + text + " ";
}

// The listing's lines for one directory version.
std::string listing_text(vob_vob_h_t vobh, const VobRecord& r, long long version, const std::string& header) {
  ObjectRow self = object_row(r, version);
  if (self.mtype != kMtypeDirVersion) throw VcsError(TBS_ST_INVALID, "not a directory version");
  VersionRow row = version_row(r, version);
  std::string text = "DDIFF_Format: 1\n";
  put_field(text, header.empty() ? version_id(r, version) : header);
  text += "\n";
  for (const std::string& name : row.names) {
    long long child = find_child(r, row.element, name);
    if (!child) continue;  // a name whose element is gone lists nothing
    ObjectRow c = object_row(r, child);
    std::string line, link;
    // Whatever is neither a directory nor a file element is listed as a link, but a target is
    // looked up only for real symlinks and stays empty when that lookup fails.
    int kind = c.mtype == kMtypeDirElement ? kListDir : c.mtype == kMtypeFileElement ? kListFile : kListLink;
    if (c.mtype == kMtypeSymlink) {
      char target[1024];
      if (vob_slink_get_text(vobh, static_cast<vob_dbid_t>(child), sizeof target, target) == 0) link = target;
    }
    EventRow made;
    std::string time = find_event(r, child, kEventCreate, made) ? std::to_string(made.time) : std::string();
    // The order of these six fields is the line's format. A missing link or creation time is still
    // written, as an empty field, so the later ones keep their places.
    for (const std::string& field : {name, c.oid, std::to_string(kind), link, time, c.owner})
      put_field(line, field);
    text += line + "\n";
  }
  return text;
}

// Writes the text into a new owner-only temporary file; its path.
std::string write_listing(const std::string& text) {
  char path[1024];
  FILE* file = fileutl_tmpfile_ext(nullptr, "ddiff", ".txt", path, sizeof path);
  if (!file) throw VcsError(TBS_ST_IO_ERROR, "no temporary file");
  bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose stands first so that it runs even after a short write. Its result counts too, since
  // buffered bytes may fail only when flushed here.
  written = std::fclose(file) == 0 && written;
  if (!written) {
    unlink(path);
    throw VcsError(TBS_ST_IO_ERROR, "listing not written");
  }
  return path;
}

}  // namespace
}  // namespace vcstore

using namespace vcstore;

// On success *paths holds `count` paths in the order of `versions`, and the files stay on disk for
// the caller. A null `names`, or a null entry in it, makes the listing's header the version's own
// id.
extern "C" int vob_utl_construct_ddiff_files(vob_vob_h_t vobh, stg_area_t area, int count,
                                             const char* const* names, const vob_dbid_t* versions,
                                             char*** paths) {
  if (count < 1 || !versions || !paths) return TBS_ST_INVALID;
  *paths = nullptr;
  // Lives outside the callback so that the paths are still known after with_record returns a
  // failure.
  std::vector<std::string> made;
  int code = with_record("vob_utl_construct_ddiff_files", vobh, [&](const VobRecord& r) -> int {
    for (int i = 0; i < count; ++i) {
      std::string header = names && names[i] ? names[i] : "";
      made.push_back(write_listing(listing_text(vobh, r, static_cast<long long>(versions[i]), header)));
    }
    char** out = area_array<char*>(area, static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) out[i] = area_text(area, made[static_cast<size_t>(i)]);
    *paths = out;
    return 0;
  });
  // If the third of three listings fails, the two finished files are removed here; write_listing
  // has already unlinked one it could not complete.
  if (code != 0) {
    for (const std::string& path : made) unlink(path.c_str());
  }
  return code;
}
