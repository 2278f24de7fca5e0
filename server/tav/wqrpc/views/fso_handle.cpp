/*
 * Ties an object to the view it is seen in, answers questions about it from the repository
 * libraries and moves the pair over XDR. Questions that need the view go through view(), those
 * about the object through the resident part. Encoding has two steps, prepare_encoding() and then
 * write(), so that a failure to obtain the view's uuid raises before any byte is written. Decoding
 * replaces the whole handle, and only once both parts have been read.
 */
#include "server/tav/wqrpc/views/fso_handle.h"

#include "platform/vcstore/vob/sum/sum_vob_object.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/wqrpc/targets/wqrpc_xdr.h"
#include "server/tav/wqrpc/views/vob_object.h"
#include "server/tav/wqrpc/wq_status.h"

namespace WqRpc {

FsoHandle::FsoHandle() = default;

FsoHandle::FsoHandle(const SUM_View& view, const ViewFsoHandle& resident)
    : resident_(resident), view_(view) {}

FsoHandle::FsoHandle(const SUM_Uuid& view_uuid, const ViewFsoHandle& resident)
    : resident_(resident), view_uuid_(view_uuid) {}

// The opened view stays in view_, so later calls return it without asking the library again. A
// handle built from an open view keeps a null view_uuid_, which is why encoding asks the view for
// its uuid.
const SUM_View& FsoHandle::view() {
  if (!view_.is_null()) return view_;
  if (view_uuid_.is_null()) TavRpc::InternalErrorException::raise(L"FsoHandle not yet initialized fully");
  WqStatus status("FsoHandle::view");
  status.status = SUM_View::construct_from_uuid(view_uuid_, view_);
  if (status.status != 0) status.raise(__FILE__, __LINE__);
  return view_;
}

bool FsoHandle::is_checked_out() {
  if (fso_type() == FSO_SLINK) return false;
  WqStatus status("FsoHandle::is_checked_out");
  SUM_VobObject object;
  resident_.vob_object(object);
  SUM_Version version(object.vob(), object.dbid());
  bool checked_out = false;
  status.status = version.is_checked_out(&checked_out);
  if (status.status != 0) status.raise(__FILE__, __LINE__);
  if (!checked_out) return false;
  SUM_View to_view;
  status.status = version.get_checked_out_to_view(to_view);
  if (status.status != 0) status.raise(__FILE__, __LINE__);
  // A version checked out to some other view gives false. For a decoded handle, view() may open
  // the view here, and so may raise.
  return to_view == view();
}

namespace {

// One field of the creation event of the handle's object.
template <class Field>
auto creation_field(const ViewFsoHandle& resident, Field&& field) {
  SUM_VobObject object;
  resident.vob_object(object);
  stg_area_t area = stg_create_area(0);
  vob_event_info_t event{};
  try {
    VobObject(object).get_creation_event_info(area, event);
  } catch (...) {
    stg_delete_area(area);
    throw;
  }
  // The event's strings may live in the area, so `field` has to return a value that owns its data,
  // as the std::string and int64_t of the callers do; a bare pointer could dangle after the
  // delete.
  auto value = field(event);
  stg_delete_area(area);
  return value;
}

std::string text_or_empty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

int64_t FsoHandle::creation_date() {
  return creation_field(resident_, [](const vob_event_info_t& e) { return static_cast<int64_t>(e.time); });
}

std::string FsoHandle::creator_login_name() {
  return creation_field(resident_, [](const vob_event_info_t& e) { return text_or_empty(e.user); });
}

std::string FsoHandle::creator_group_name() {
  return creation_field(resident_, [](const vob_event_info_t& e) { return text_or_empty(e.group); });
}

std::string FsoHandle::creator_display_name() {
  // The libraries keep no display name apart from the login where none was recorded.
  return creation_field(resident_, [](const vob_event_info_t& e) {
    return text_or_empty(e.alt_user[0] != '\0' ? e.alt_user : e.user);
  });
}

std::string FsoHandle::creation_comment() {
  return creation_field(resident_, [](const vob_event_info_t& e) { return text_or_empty(e.comment); });
}

FsoHandle::Encoded FsoHandle::prepare_encoding() {
  WqStatus status("FsoHandle::xdr_encode");
  Encoded encoded;
  SUM_Uuid uuid;
  status.status = view().uuid(uuid);
  if (status.status != 0) status.raise(__FILE__, __LINE__);
  encoded.view_uuid = uuid.uuid();
  encoded.oids = resident_.encoded_oids();
  return encoded;
}

bool_t FsoHandle::write(XDR* xdrs, const Encoded& encoded) const {
  if (xdrs->x_op != XDR_ENCODE) {
    TavRpc::InternalErrorException::raise(L"FsoHandle::xdr_encode not called to encode (unmarshall) args");
  }
  // xdr_uuid takes a pointer it may write through, so it gets a copy and `encoded` stays const.
  tbs_uuid_t uuid = encoded.view_uuid;
  return xdr_uuid(xdrs, &uuid) && resident_.write(xdrs, encoded.oids);
}

bool_t FsoHandle::xdr_encode(XDR* xdrs) {
  if (xdrs->x_op != XDR_ENCODE) {
    TavRpc::InternalErrorException::raise(L"FsoHandle::xdr_encode not called to encode (unmarshall) args");
  }
  return write(xdrs, prepare_encoding());
}

bool_t FsoHandle::xdr_decode(XDR* xdrs) {
  if (xdrs->x_op != XDR_DECODE) {
    TavRpc::InternalErrorException::raise(L"FsoHandle::xdr_decode not called to decode (unmarshall) args");
  }
  tbs_uuid_t uuid = view_uuid_.uuid();
  // Decoding into locals leaves the handle as it was when either part fails. On success the
  // assignment also drops the view and the path kept for the old value.
  ViewFsoHandle resident;
  if (!xdr_uuid(xdrs, &uuid) || !resident.xdr_decode(xdrs)) return 0;
  *this = FsoHandle(SUM_Uuid(uuid), resident);
  return 1;
}

}  // namespace WqRpc
