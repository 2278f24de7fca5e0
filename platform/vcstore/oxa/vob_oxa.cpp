/*
 * Answers questions about names and membership of repository objects. vob_resolve_general turns a
 * name and an optional kind into a selector, lets cmd_resolve_general find the object, then checks
 * the object's own row against the kind before it fills the outputs; the word tables at the top
 * serve both the selector's prefix and that check. The other two calls scan the records of all
 * repositories, because the activities or components that refer to an element can sit in another
 * repository than the element.
 */
#include "platform/vcstore/oxa/vob_oxa.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_selector.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace vcstore;

namespace {

// The selector word of a type kind (the selector kind of a type is its object kind); nullptr for others.
const char* type_word(int kind) {
  switch (kind) {
    case kMtypeElementType: return "eltype";
    case kMtypeBranchType: return "brtype";
    case kMtypeAttributeType: return "attype";
    case kMtypeHyperlinkType: return "hltype";
    case kMtypeTriggerType: return "trtype";
    case kMtypeLabelType: return "lbtype";
    default: return nullptr;
  }
}

// The selector word of a name look-up kind; nullptr for a kind that names none.
const char* lookup_word(int kind) {
  // Kinds 18 and 34 share a word, so either number finds an activity. Type kinds fall through to
  // type_word, whose nullptr is then the sign of a kind that cannot be looked up.
  switch (kind) {
    case 18:
    case 34: return "activity";
    case 35: return "project";
    case 36: return "stream";
    case 38: return "baseline";
    default: return type_word(kind);
  }
}

// A "dbid:<number>@<repository>" selector of a repository that exists, whatever the number names.
bool resolve_dbid_selector(const std::string& text, vob_vob_h_t* vob, vob_dbid_t* dbid) {
  int kind = 0;
  char number[64];
  char repository[1024];
  // The number must be one to ten digits: ten are enough for 4294967295, the largest 32-bit value,
  // and keep strtoull from overflowing. The digit test also refuses signs and blanks, which
  // strtoull would take.
  if (vob_utl_parse_objsel(text.c_str(), 0, &kind, sizeof number, number, sizeof repository, repository) !=
          0 ||
      kind != VOB_OBJSEL_DBID || !*number || std::strspn(number, "0123456789") != std::strlen(number) ||
      std::strlen(number) > 10)
    return false;
  const unsigned long long value = std::strtoull(number, nullptr, 10);
  // Ten digits can still exceed 32 bits: 4294967296 passes the length test and must stop here, or
  // the cast below would turn it into 0.
  if (value == 0 || value > 0xffffffffULL) return false;
  // The repository as the selector names it: resolving its own selector finds the repository object.
  const std::string vob_selector =
      std::strchr(repository, ':') ? repository : std::string("vob:") + repository;
  // Receives the id of the repository object and is dropped; only the handle in `vob` matters
  // here.
  vob_dbid_t vob_object = 0;
  if (cmd_resolve_general(vob_selector.c_str(), 0, 0, 0, vob, &vob_object, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr) != 0)
    return false;
  *dbid = static_cast<vob_dbid_t>(value);
  return true;
}

}  // namespace

int vob_resolve_general(const char* name, int kind, vob_vob_h_t vob, int flags, vob_vob_h_t* vob_out,
                        vob_dbid_t* dbid_out, int, int* mtype_out, int* kind_out, size_t name_size,
                        char* name_out) {
  if (!name || !*name) return TBS_ST_INVALID;
  std::string text = name;
  if (kind != 0) {
    const char* word = lookup_word(kind);
    if (!word) return TBS_ST_INVALID;
    // A name with a colon counts as a selector already: with kind 36, "rel1" becomes
    // "stream:rel1", while "baseline:rel1" stays as it is and is left to the kind check after the
    // look-up.
    if (text.find(':') == std::string::npos) text = std::string(word) + ":" + text;
    if (text.find('@') == std::string::npos && vob) {
      char tag[1024];
      if (int code = vob_ob_get_tag(vob, 0, sizeof tag, tag)) return code;
      text += std::string("@") + tag;
    }
  }
  vob_vob_h_t found = nullptr;
  vob_dbid_t dbid = 0;
  int mtype = 0;
  if (int code = cmd_resolve_general(text.c_str(), 0, 0, 0, &found, &dbid, nullptr, &mtype, nullptr, nullptr,
                                     nullptr, nullptr)) {
    // Only a not-found result can take this way out; other failures are returned unchanged. No row
    // is read here, since there may be none, hence the mtype 0 and the empty name.
    if (code == TBS_ST_NOT_FOUND && kind == 0 && (flags & VOB_RESOLVE_BY_NUMBER) != 0 &&
        resolve_dbid_selector(text, &found, &dbid)) {
      // The number names the object whether or not it (still) exists; vob_obj_exists tells.
      if (vob_out) *vob_out = found;
      if (dbid_out) *dbid_out = dbid;
      if (mtype_out) *mtype_out = 0;
      if (kind_out) *kind_out = VOB_OBJSEL_DBID;
      if (name_out && name_size) name_out[0] = '\0';
      return 0;
    }
    return code;
  }
  return with_record("vob_resolve_general", found, [&](const VobRecord& r) -> int {
    ObjectRow row = object_row(r, static_cast<long long>(dbid));
    int oxa = oxa_kind_of(row.mtype, row.type);
    // A type is compared by number, because its selector kind is its mtype. The other kinds are
    // compared by word, so that 18 and 34 both accept an activity; an object without an Oxa kind
    // is refused before its word is asked for.
    if (type_word(kind) != nullptr) {
      if (row.mtype != kind) return TBS_ST_NOT_FOUND;
    } else if (kind != 0 && (!oxa || std::string(oxa_kind_word(oxa)) != lookup_word(kind))) {
      return TBS_ST_NOT_FOUND;
    }
    if (vob_out) *vob_out = found;
    if (dbid_out) *dbid_out = dbid;
    if (mtype_out) *mtype_out = mtype;
    if (kind_out) *kind_out = kind ? kind : vob_utl_mtype_to_objsel_kind(mtype);
    // A name that does not fit changes only the status: the outputs above are already filled.
    return name_out ? copy_text_out(row.name, name_size, name_out, TBS_ST_PATH_TOO_LONG) : 0;
  });
}

int vob_utl_get_activities(vob_vob_h_t vob, vob_dbid_t version, stg_area_t area, int* count,
                           vob_vob_h_t** vobs, vob_dbid_t** dbids) {
  if (!count || !vobs || !dbids || !area) return TBS_ST_INVALID;
  *count = 0;
  *vobs = nullptr;
  *dbids = nullptr;
  return with_record("vob_utl_get_activities", vob, [&](const VobRecord& elements) {
    std::vector<std::pair<vob_vob_h_t, vob_dbid_t>> found;
    for (const VobRecord& r : all_vobs())
      for (long long a : activities_of_version(r, elements.tag, static_cast<long long>(version)))
        found.push_back({vob_handle_of(r), static_cast<vob_dbid_t>(a)});
    *vobs = area_array<vob_vob_h_t>(area, found.size());
    *dbids = area_array<vob_dbid_t>(area, found.size());
    // The arrays run in parallel: entry i of `vobs` is the repository that holds activity i of
    // `dbids`.
    for (size_t i = 0; i < found.size(); ++i) {
      (*vobs)[i] = found[i].first;
      (*dbids)[i] = found[i].second;
    }
    *count = static_cast<int>(found.size());
    return 0;
  });
}

int vob_elem_get_crde(vob_vob_h_t vob, vob_dbid_t element, int* answer) {
  if (!answer) return TBS_ST_INVALID;
  *answer = 0;
  return with_record("vob_elem_get_crde", vob, [&](const VobRecord& elements) {
    // The element and the folders above it, up to the repository root.
    std::vector<long long> chain;
    const std::string path = element_path(elements, static_cast<long long>(element));
    chain.push_back(static_cast<long long>(element));
    // For a path such as "/a/b/c" the cuts are "/a/b", "/a" and "". The break at position 0 is
    // needed: `at - 1` would wrap to npos and the search would start again from the end.
    for (size_t at = path.rfind('/'); at != std::string::npos; at = path.rfind('/', at - 1)) {
      chain.push_back(element_by_path(elements, path.substr(0, at)));
      if (at == 0) break;
    }
    chain.push_back(root_element(elements));
    for (const VobRecord& r : all_vobs()) {
      ensure_oxa(r);
      for (long long component : oxa_children(r, -1, kOxaComponent)) {
        std::string tag;
        const long long root = component_root(r, component, &tag);
        // Element numbers count only within their own repository, so a root in another one is
        // skipped before the numbers are compared.
        if (tag != elements.tag) continue;
        for (long long e : chain)
          if (e == root) *answer = 1;
      }
    }
    return 0;
  });
}
