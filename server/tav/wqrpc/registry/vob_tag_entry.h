// One VOB tag entry of the registry (entry kind 3), owned, with accessors that read a field once and keep it.
// The VOB object entry (kind 2) whose replica uuid (field 16) matches is searched where a field lives there.
//
//   tag            field 10; only a tag in the backslash form ("\name", no "/" anywhere) is answered, else
//                  null, read again on the next call
//   comment, global path, host name, mount options   fields 11, 2, 3, 7; the empty text when unreadable
//   replica oid    field 16; nil when unreadable
//   family oid     field 15 of the VOB object entry; nil while it cannot be found (asked again)
//   project VOB    the object entry's kind words (field 18) hold "pvob" or "sumvob"
//   public         field 6 is "public", white space ignored
//   host path      field 5 of the object entry
//
// No accessor raises: a failed registry call gives the empty text, null, false or the nil identifier and the
// caller decides. Lives as long as its user; not locked (one call at a time).
#ifndef WQRPC_REGISTRY_VOB_TAG_ENTRY_H
#define WQRPC_REGISTRY_VOB_TAG_ENTRY_H

#include "lib/pellutil/oid.h"
#include "platform/vcstore/site/rgy.h"

#include <string>

namespace WqRpc {

class VobTagEntry {
 public:
  // Takes the entry (null: an empty wrapper).
  explicit VobTagEntry(rgy_entry_t entry);
  ~VobTagEntry();
  VobTagEntry(const VobTagEntry&) = delete;
  VobTagEntry& operator=(const VobTagEntry&) = delete;

  // Deletes the entry and forgets everything; a wrapper without an entry stays as it is.
  void release();

  const char* tag();
  const char* comment();
  const char* global_path();
  const char* host_name();
  const char* mount_options();
  Kesh::Oid replica_oid();
  Kesh::Oid family_oid();
  bool is_project_vob();
  bool is_public();
  const char* host_path();

 private:
  struct Text {
    bool read = false;
    std::string value;
  };
  const char* field_text(Text& text, int field);

  rgy_entry_t entry_ = nullptr;
  Text tag_, comment_, global_path_, host_name_, mount_options_, host_path_;
  bool replica_read_ = false, family_read_ = false, project_read_ = false, public_read_ = false;
  Kesh::Oid replica_oid_, family_oid_;
  bool project_ = false, public_ = false;
};

}  // namespace WqRpc

#endif
