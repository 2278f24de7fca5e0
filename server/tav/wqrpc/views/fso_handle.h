// A complete file-system handle: a view (by uuid, or as an open view) and the view-resident part. It travels
// on the wire: decoded in target references, encoded in the reply of resolve_pathname.
//
// Wire form: the view uuid (uuid form), then the view-resident part's form (view_fso_handle.h). Encoding
// takes the uuid from the view; decoding keeps the uuid and opens the view on first use.
//
// Copies take every field, the caches (view, view-relative path, kind) included. Lives for one call.
#ifndef WQRPC_VIEWS_FSO_HANDLE_H
#define WQRPC_VIEWS_FSO_HANDLE_H

#include "platform/vcstore/view/sum_view.h"
#include "server/tav/wqrpc/views/view_fso_handle.h"

#include <cstdint>
#include <string>

namespace WqRpc {

class FsoHandle {
 public:
  // What an encoding writes beyond the handle's own fields, computed before anything is written.
  struct Encoded {
    tbs_uuid_t view_uuid;
    ViewFsoHandle::EncodedOids oids;
  };

  FsoHandle();
  FsoHandle(const SUM_View& view, const ViewFsoHandle& resident);
  FsoHandle(const SUM_Uuid& view_uuid, const ViewFsoHandle& resident);

  // The open view; opened from the uuid on first use. A handle with neither raises the internal-error
  // exception "FsoHandle not yet initialized fully".
  const SUM_View& view();
  // The object's path below the view's root, computed on first use and kept.
  const SUM_String& view_relative_path();
  // The view's root, the native separator, the view-relative path.
  void pathname(SUM_String& out);
  // Whether the object is a version checked out to this handle's view; false for a symbolic link.
  bool is_checked_out();

  // Fields of the creation event of the handle's repository object, read afresh for each (a failure raises
  // through the status record "VobObject::get_creation_event_info"): its time (seconds since 1970), login
  // name, group name, display name and comment (server code page).
  int64_t creation_date();
  std::string creator_login_name();
  std::string creator_group_name();
  std::string creator_display_name();
  std::string creation_comment();

  int fso_type() { return resident_.fso_type(); }
  bool is_file() { return fso_type() == FSO_FILE; }
  bool is_directory() { return fso_type() == FSO_DIRECTORY; }
  bool is_slink() { return fso_type() == FSO_SLINK; }

  ViewFsoHandle& resident() { return resident_; }
  const ViewFsoHandle& resident() const { return resident_; }
  const SUM_Uuid& view_uuid() const { return view_uuid_; }

  Encoded prepare_encoding();
  // Writes the encoded form; refused (internal error) on any direction but encoding.
  bool_t write(XDR* xdrs, const Encoded& encoded) const;
  bool_t xdr_encode(XDR* xdrs);
  // Reads the view uuid and the resident part; refused (internal error) on any direction but decoding.
  bool_t xdr_decode(XDR* xdrs);

 private:
  ViewFsoHandle resident_;
  SUM_Uuid view_uuid_;
  SUM_View view_;
  SUM_String relative_path_;
};

}  // namespace WqRpc

#endif
