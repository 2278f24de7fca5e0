// The view-resident part of a file-system handle: the view library's file handle (the replica uuid of the
// object's repository, the object's dbid, its element's dbid, the repository's generation and a reserved
// word, passed to the view library unchanged) plus the object kind the server derives from it.
//
// Object kinds, from the object's metatype and whether a version-extended path named it:
//
//   1 FSO_FILE               file version (6 or 8), plain path      5 FSO_DIRECTORY_VERSION  3, extended path
//   2 FSO_DIRECTORY          directory version (3), plain path      6 FSO_FILE_ELEMENT       5, extended path
//   3 FSO_SLINK              symbolic link (7), either              7 FSO_DIRECTORY_ELEMENT  2, extended path
//   4 FSO_FILE_VERSION       6 or 8, extended path                  8 FSO_BRANCH             11, extended
//   path
//
// Any other metatype, or 2, 5 and 11 named by a plain path, has no kind: asking fails with program message
// 78 ("Unknown MTYPE").
//
// Wire form, in order: replica uuid (uuid form), dbid, element dbid (dbid forms), generation, reserved (XDR
// longs), then on encoding only the object's oid and the element's oid (the nil oid for a null object, and
// for the element of a symbolic link or of a handle without element). Decoding reads the first five items
// into a handle whose kind is unknown and whose version-path flag is false, so kinds 4 to 8 do not survive a
// round trip through the client.
#ifndef WQRPC_VIEWS_VIEW_FSO_HANDLE_H
#define WQRPC_VIEWS_VIEW_FSO_HANDLE_H

#include "lib/tavrpcsvc/xdr/xdr.h"
#include "platform/tbs/tbs_types.h"
#include "platform/vcstore/view/view_fhandle.h"
#include "platform/vcstore/vob/sum/sum_vob_object.h"

#include <cstdint>

namespace WqRpc {

enum FsoType {
  FSO_UNKNOWN = 0,
  FSO_FILE = 1,
  FSO_DIRECTORY = 2,
  FSO_SLINK = 3,
  FSO_FILE_VERSION = 4,
  FSO_DIRECTORY_VERSION = 5,
  FSO_FILE_ELEMENT = 6,
  FSO_DIRECTORY_ELEMENT = 7,
  FSO_BRANCH = 8,
};

class ViewFsoHandle {
 public:
  // The oids that follow the five items in the encoded form; computed before anything is written, so that a
  // failure to read them raises before a reply starts.
  struct EncodedOids {
    tbs_oid_t object;
    tbs_oid_t element;
  };

  // The nil uuid, every word 0, kind unknown, not reached through a version-extended path.
  ViewFsoHandle();
  // A version: its repository's replica uuid and generation, its dbid and its element's dbid.
  explicit ViewFsoHandle(const SUM_Version& version);
  // The values given; the version-path flag is set only when `version_path` is 1.
  ViewFsoHandle(const SUM_Vob& vob, uint32_t dbid, uint32_t element_dbid, int version_path);

  // The object: its repository opened from the replica uuid.
  void vob_object(SUM_VobObject& out) const;
  // The element (made from element_dbid); a symbolic link leaves `out` unchanged.
  void element(SUM_Element& out);
  // The kind, computed on first use and kept.
  int fso_type();

  EncodedOids encoded_oids();
  // Writes the encoded form with the oids given; refused (internal error) on any direction but encoding.
  bool_t write(XDR* xdrs, const EncodedOids& oids) const;
  bool_t xdr_encode(XDR* xdrs);
  // Reads the five items into this handle (kind unknown, no version path); refused on any direction but
  // decoding.
  bool_t xdr_decode(XDR* xdrs);

  // The view library's form of the first five fields, and back.
  view_fhandle_s library_handle() const;
  void assign_library_handle(const view_fhandle_s& handle);

  tbs_uuid_t replica_uuid;
  uint32_t dbid = 0;
  uint32_t element_dbid = 0;
  int32_t generation = 0;
  int32_t reserved = 0;
  bool version_path = false;

 private:
  int fso_type_ = FSO_UNKNOWN;
};

}  // namespace WqRpc

#endif
