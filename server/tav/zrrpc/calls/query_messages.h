// Messages of the query and folder procedures: resolve_type (procedure 6), get_folder_descendents (21) and
// find_record (23). The requests of execute_query (7) and zr_get_my_activity_list (22) are in
// execute_query_args.h.
#ifndef ZRRPC_QUERY_MESSAGES_H
#define ZRRPC_QUERY_MESSAGES_H

#include <string>
#include <vector>

#include "lib/pellutil/ustring.h"
#include "platform/zrstore/records/ad_entity.h"
#include "platform/zrstore/session/ad_session.h"
#include "server/tav/zrrpc/calls/request_header.h"
#include "server/tav/zrrpc/target_resource_arg.h"
#include "server/tav/zrrpc/xdr_object.h"

namespace ZrRpc {

// The most record types one find_record request may search.
constexpr int MAX_FIND_RECORD_LOCATIONS = 4096;

// Request of resolve_type: the session header, then a stored query, chart, report, report format or
// folder by path or by ids.
class ResolveTypeArg : public SessionArg, public GenericOpArgs {
 public:
  bool_t xdr(XDR* xdrs) override { return SessionArg::xdr(xdrs); }
  bool_t xdr_operation(XDR* xdrs) override { return GenericOpArgs::xdr(xdrs); }
  // The target's ARM text in the caller's session; empty without a login session.
  Kesh::UString arm_uri() override;
  // "<header text> :: target_resource_arg:(<target text>)".
  std::string trace_string() override;
};

// Request of get_folder_descendents: the session header, then the folder whose contents are listed. Its
// ARM text is empty.
class GetFolderDescendentsArgs : public SessionArg, public GenericOpArgs {
 public:
  bool_t xdr(XDR* xdrs) override { return SessionArg::xdr(xdrs); }
  bool_t xdr_operation(XDR* xdrs) override { return GenericOpArgs::xdr(xdrs); }
  std::string trace_string() override;
  // The target as a workspace item, resolved in the caller's session.
  AdBucketPtr folder() { return target().bucket(ad_session()); }
};

// Reply of resolve_type: the item's resource tag (enum), its workspace path (string) and its database id in
// decimal (string).
class ResolveTypeResp : public XdrObject {
 public:
  ResolveTypeResp(int kind, const Kesh::UString& path, const Kesh::UString& dbid)
      : kind_(kind), path_(path), dbid_(dbid) {}
  bool_t xdr(XDR* xdrs) override;

 private:
  int kind_;
  Kesh::UString path_;
  Kesh::UString dbid_;
};

// Reply of get_folder_descendents: every item below the root folder in depth-first pre-order, a folder's
// contents right after the folder itself, each as TRUE, its resource type code (enum) and its database id
// (unsigned int); then FALSE. Only queries, charts, folders, reports and report formats are listed. The walk
// runs under the process lock, through the root's own session.
class GetFolderDescendentsResp : public XdrObject {
 public:
  // The type bits listed: queries, charts, folders, reports and report formats.
  static constexpr unsigned DESCENDENT_TYPE_MASK = 775;

  GetFolderDescendentsResp(const AdSessionPtr& session, const AdBucketPtr& root)
      : session_(session), root_(root) {}
  // Fails at the first failed write, and when the object model fails during the walk (traced), so that a
  // failure never leaves a reply half written.
  bool_t xdr(XDR* xdrs) override;

 private:
  AdSessionPtr session_;
  AdBucketPtr root_;
};

// Request of find_record: the session header, the record by database id or by display name, the object
// model's find mode, and the record types to search, each a resource type and a target.
class FindRecordArgs : public SessionArg {
 public:
  typedef std::vector<TargetResourceArg>::const_iterator LocIter;

  // xdr_find_fields, then num_loc targets.
  bool_t xdr_operation(XDR* xdrs) override;
  std::string trace_string() override;
  LocIter locs_begin() const { return locs_.begin(); }
  LocIter locs_end() const { return locs_.end(); }

  bool is_dbid() const { return is_dbid_; }
  // 0 when the record is named by name.
  int dbid() const { return dbid_; }
  Kesh::UString name() const { return name_; }
  int find_mode() const { return find_mode_; }
  int num_loc() const { return num_loc_; }

  // Reads is_dbid, the database id (int) or the name (string), find_mode and num_loc. A location count
  // below 0, above MAX_FIND_RECORD_LOCATIONS or larger than the request could hold fails the decode.
  bool_t xdr_find_fields(XDR* xdrs);

 private:
  bool is_dbid_ = false;
  int dbid_ = 0;
  Kesh::UString name_;
  int find_mode_ = 0;
  int num_loc_ = 0;
  std::vector<TargetResourceArg> locs_;
};

// Reply of find_record: FALSE when nothing was found; else TRUE and the record as a reference by database
// ids: the enum 2, the record type's database id, the record's.
class FindRecordResp : public XdrObject {
 public:
  explicit FindRecordResp(const AdEntityPtr& record) : record_(record) {}
  bool_t xdr(XDR* xdrs) override;

 private:
  AdEntityPtr record_;
};

}  // namespace ZrRpc

#endif
