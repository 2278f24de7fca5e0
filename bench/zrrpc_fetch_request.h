// The fetch_props request the zrrpc benches time: 30 properties of a record held by handle, 15 fixed ones
// and 15 of its fields, as a client's record form asks for them.
#ifndef BENCH_ZRRPC_FETCH_REQUEST_H
#define BENCH_ZRRPC_FETCH_REQUEST_H

#include <string>
#include <vector>

#include "lib/pellutil/xmltag.h"
#include "server/tav/zrrpc/property_test_support.h"

namespace bench {

inline const std::vector<int>& fetched_fixed_properties() {
  using T = Kesh::XmlTag;
  static const std::vector<int> ids = {
      T::TEAMPVT_DBID,           T::TEAMPVT_OBJECT_ID,       T::CTG_OBJECT_NAME, T::TEAM_DISPLAY_NAME,
      T::CTG_PARENT_RECORD_TYPE, T::CTG_RECORD_CLASS,        T::CTG_STATE_NAME,  T::ZR_ZR_MASTER_REPLICA,
      T::CTG_SITE_EXTENSION,     T::CTG_SITE_HAS_MASTERSHIP, T::CTG_IS_EDITABLE, T::CTG_ACTION,
      T::CTG_ACTION_TYPE,        T::CTG_DEFAULT_ACTION,      T::CTG_IS_DUPLICATE};
  return ids;
}

inline const std::vector<const char*>& fetched_fields() {
  static const std::vector<const char*> names = {
      "id",          "State",  "Headline", "Description", "Priority", "Platform", "Project", "Related",
      "Submit_Date", "Effort", "Estimate", "Notes_Log",   "Owner",    "Phase",    "Due_Date"};
  return names;
}

// The arguments of the fetch on the session of `session16` for the record `target` names.
inline std::string fetch_request_for(const std::string& session16, const std::string& target) {
  std::vector<zrrpc_test::Requested> props;
  for (int id : fetched_fixed_properties()) props.push_back({id, {}});
  zrrpc_test::DynamicNames names;
  for (size_t i = 0; i < fetched_fields().size(); ++i) {
    props.push_back({1000000 + static_cast<int>(i), {}});
    names.emplace_back("FLD:", fetched_fields()[i]);
  }
  return zrrpc_test::fetch_arguments(session16, target, props, names);
}

// The fetch for the record held by `handle16` (an edit, which the server holds in memory).
inline std::string fetch_request(const std::string& session16, const std::string& handle16) {
  return fetch_request_for(session16, zrrpc_test::target_by_handle(32, handle16));
}

// The fetch for the stored record DEFCT00000001 by its names, which the server looks up and reads from the
// store at every call.
inline std::string fetch_stored_request(const std::string& session16) {
  return fetch_request_for(session16, zrrpc_test::target_by_names(32, {"Defect", "DEFCT00000001"}));
}

// create_temp of DEFCT00000001 under its Modify action on the session, over the connection: the 16 bytes of
// the edit's handle, empty when it was refused.
inline std::string edit_first_defect(zrrpc_test::RpcConnection& connection, uint32_t xid,
                                     const std::string& session16) {
  zrrpc_test::XdrWriter w;
  w.u32(0).raw(zrrpc_test::handle_of(session16)).string("en_US").i32(7);
  w.raw(zrrpc_test::target_by_names(32, {"Defect", "DEFCT00000001"}))
      .boolean(true)
      .raw(zrrpc_test::target_by_names(40, {"Defect", "Modify"}))
      .boolean(false);
  zrrpc_test::RpcReply reply;
  if (!connection.call(xid, 9, w.bytes(), reply)) return std::string();
  zrrpc_test::XdrReader in(reply.results);
  if (in.u32() != 0) return std::string();
  return in.string();
}

}  // namespace bench

#endif  // BENCH_ZRRPC_FETCH_REQUEST_H
