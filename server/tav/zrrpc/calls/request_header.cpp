/*
 * Decodes the shared front part of zrrpc requests and answers questions about the caller from what
 * was decoded. SessionArg::xdr sets the order: it resolves the session handle, reads the client's
 * context, then hands over to the virtual xdr_operation, which PropsOpArgs fills with the target
 * and the property lists. A failed read returns 0 up through the callers, except for the trace id,
 * whose result is not checked. The accessors and the ARM and trace texts rest on the decoded
 * members, so they are useful only after xdr has run; a missing session gives either an exception
 * or an empty result, depending on the accessor.
 */
#include "server/tav/zrrpc/calls/request_header.h"

#include "server/tav/common/xdr_block_reader.h"
#include "server/tav/zrrpc/client_locale.h"
#include "server/tav/zrrpc/handle_registry.h"
#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/props/props_resource.h"
#include "server/tav/zrrpc/server_diagnostics.h"
#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <typeinfo>
#include <utility>

#include "lib/pellutil/arm/arm_application.h"
#include "lib/pellutil/arm/arm_buffer.h"
#include "lib/pellutil/arm/arm_per_thread_operation_stack.h"
#include "lib/pellutil/arm/arm_trans_context_buffer.h"

namespace ZrRpc {

// ---- TraceInfo

TraceInfo::TraceInfo() : wtid_(-1) {}

TraceInfo::~TraceInfo() = default;

std::string TraceInfo::trace_string() {
  // The id prints as unsigned, so the initial -1 shows as "wtid:ffffffff"; with its terminator
  // that takes 14 of the 32 bytes.
  char text[32];
  snprintf(text, sizeof text, "wtid:%x", static_cast<unsigned>(wtid_));
  return text;
}

bool_t TraceInfo::xdr_trace_info(XDR* xdrs) {
  if (xdrs->x_op != XDR_DECODE) {
    return 0;
  }
  return xdr_int(xdrs, &wtid_);
}

// ---- SessionArg

bool_t xdr_login_session_handle(XDR* xdrs, std::shared_ptr<LoginSession>* session) {
  if (xdrs->x_op != XDR_DECODE) {
    // Works on a copy of the pointer, so the caller's session stays as it is whatever the call
    // does to the item.
    StateItemPtr item = *session;
    return xdr_state_handle(xdrs, &item);
  }
  StateItemPtr item;
  // A handle that cannot be read leaves *session untouched; one that reads but names no login
  // session sets it to null and still succeeds.
  if (!xdr_state_handle(xdrs, &item)) {
    return 0;
  }
  // An item made as a LoginSession (the usual case) is taken over without searching the class tree.
  if (item && typeid(*item) == typeid(LoginSession)) {
    *session = std::static_pointer_cast<LoginSession>(std::move(item));
  } else {
    *session = std::dynamic_pointer_cast<LoginSession>(item);
  }
  return 1;
}

SessionArg::SessionArg() = default;

SessionArg::~SessionArg() = default;

bool_t SessionArg::xdr(XDR* xdrs) {
  // A subclass whose omits_correlator() is true must have consumed the correlator before it calls
  // this, or the session handle would be read from the wrong place in the stream.
  if (!omits_correlator() && !xdr_correlator(xdrs)) {
    return 0;
  }
  if (!xdr_login_session_handle(xdrs, &login_session_)) {
    return 0;
  }
  if (!xdr_context(xdrs)) {
    return 0;
  }
  // Must follow xdr_context, which reads the locale, and comes before xdr_operation, so the
  // client's locale is already set while the request's own fields are decoded.
  tavrpc_abstract_set_client_locale(client_locale());
  xdr_trace_info(xdrs);
  return xdr_operation(xdrs);
}

Kesh::UString SessionArg::arm_user() {
  if (!login_session_) {
    return Kesh::UString();
  }
  // The two kinds of login keep their metadata session in different places; calling ad_session()
  // for an administration login would raise.
  AdSessionPtr session =
      login_session_->is_admin_login() ? login_session_->admin_ad_session() : login_session_->ad_session();
  if (!session) {
    return Kesh::UString();
  }
  // Levels 1 and 2 report the login name; level 3 looks up the master user by id for the full
  // name, and is empty when no such user is found. Other levels report nothing.
  switch (Kesh::ArmApplication::level()) {
    case 1:
    case 2: return from_om_text(session->GetSessionUserLoginName());
    case 3: {
      AdMasterUserPtr user = session->LookupMasterUser(session->GetSessionUserId());
      return user ? from_om_text(user->GetFullName()) : Kesh::UString();
    }
    default: return Kesh::UString();
  }
}

std::string SessionArg::trace_string() {
  std::string text = TraceInfo::trace_string();
  if (login_session_) {
    return text + " :: session:(" + login_session_->describe() + ")";
  }
  return text + " :: no session";
}

LoginSession& SessionArg::login_session() const {
  if (!login_session_) {
    raise_invalid_pointer();
  }
  return *login_session_;
}

AdSessionPtr SessionArg::ad_session() const { return login_session().ad_session(); }

AdSessionPtr SessionArg::ad_session_or_null() const {
  // The administration login is ruled out first because its ad_session() raises instead of
  // returning null.
  if (!login_session_ || login_session_->is_admin_login()) {
    return AdSessionPtr();
  }
  return login_session_->ad_session();
}

// ---- GenericOpArgs

GenericOpArgs::GenericOpArgs() = default;

GenericOpArgs::GenericOpArgs(const GenericOpArgs& other) = default;

GenericOpArgs& GenericOpArgs::operator=(const GenericOpArgs& other) = default;

GenericOpArgs::~GenericOpArgs() = default;

bool_t GenericOpArgs::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_DECODE) {
    return 0;
  }
  enum_t type = 0;
  if (!xdr_enum(xdrs, &type)) {
    return 0;
  }
  // The type has to be in place before the target is read, since the target is decoded according
  // to it.
  target_.set_resource_type(type);
  return target_.xdr(xdrs);
}

std::string GenericOpArgs::trace_string() { return "target_resource_arg:(" + target_.trace_string() + ")"; }

// ---- PropsOpArgs

PropsOpArgs::PropsOpArgs() = default;

PropsOpArgs::~PropsOpArgs() = default;

bool_t PropsOpArgs::xdr(XDR* xdrs) {
  // The correlator is read exactly once either way: SessionArg::xdr reads it when
  // omits_correlator() is false, and the lines below read it when it is true, because the domain
  // flag sits between it and the session handle.
  if (!omits_correlator()) {
    return SessionArg::xdr(xdrs);
  }
  if (!xdr_correlator(xdrs)) {
    return 0;
  }
  if (!xdr_domain_bool(xdrs)) {
    return 0;
  }
  return SessionArg::xdr(xdrs);
}

bool PropsOpArgs::omits_correlator() const { return true; }

Kesh::UString PropsOpArgs::arm_uri() {
  // An administration login passes this check, so the target may be asked for its text with a null
  // metadata session.
  if (!login_session_ptr()) {
    return Kesh::UString();
  }
  return target().arm_uri(ad_session_or_null());
}

bool_t PropsOpArgs::xdr_operation(XDR* xdrs) {
  // The qualified call is needed: a plain xdr would dispatch to PropsOpArgs::xdr, which leads back
  // to xdr_operation without end.
  if (!GenericOpArgs::xdr(xdrs)) {
    return 0;
  }
  return xdr_props_lists(xdrs);
}

std::string PropsOpArgs::trace_string() {
  return SessionArg::trace_string() + " :: " + GenericOpArgs::trace_string();
}

bool_t PropsOpArgs::xdr_domain_bool(XDR* xdrs) {
  bool domain = false;
  return xdr_cpp_bool(xdrs, &domain) && !domain;
}

// Names the table makes room for at once when the stream cannot tell how many bytes it has left.
constexpr long long kNamesReservedUnbounded = 64;

bool_t PropsOpArgs::xdr_dynamic_props_names(XDR* xdrs, int count) {
  // Names of one request mostly share their namespace: it is looked up again only when it changes. The ids
  // rise in the order sent, so each entry goes at the end of the table; the name is decoded straight into
  // its entry, which is dropped again when the pair is cut short. The table makes room once for the pairs
  // the stream can still hold (each takes at least its two byte counts), never for the count alone.
  if (count > 0) {
    const long long remaining = XDR_REMAINING(xdrs);
    // With 80 bytes left and a count of 1000, room is made for 80 / 8 = 10 pairs; a negative
    // remainder means 64 at most.
    const long long fit = remaining >= 0 ? remaining / (2 * BYTES_PER_XDR_UNIT) : kNamesReservedUnbounded;
    dynamic_props_.reserve(dynamic_props_.size() + static_cast<size_t>(std::min<long long>(count, fit)));
  }
  TavCommon::CountedTextReader in(xdrs);
  Kesh::UString abbreviation;
  Kesh::UString looked_up;
  Kesh::XmlTag::NsId ns = {};
  // A count of zero or less reads nothing and succeeds. When a later pair fails, the complete
  // pairs before it stay in the table.
  for (int i = 0; i < count; ++i) {
    bool same_abbreviation = false;
    if (!in.read_repeated(&abbreviation, &same_abbreviation)) {
      return 0;
    }
    DynamicProps::Entry& entry = dynamic_props_.append();
    if (!in.read(&entry.second, i + 1 < count)) {
      dynamic_props_.drop_last();
      return 0;
    }
    // The first pair is looked up unconditionally, as an abbreviation equal to the initial
    // looked_up would otherwise leave ns without a lookup. The abbreviations a, a, b, a cost three
    // lookups: only the latest one is remembered.
    if (i == 0 || (!same_abbreviation && abbreviation != looked_up)) {
      ns = Kesh::XmlTag::ns_lookup_abbreviation(abbreviation);
      looked_up = abbreviation;
    }
    entry.first = ns;
    // Serves the trace line only: the entry's place in the table carries the id, so the third name
    // (i = 2) is 1000002.
    const int id = FIRST_DYNAMIC_PROP_ID + i;
    ZRRPC_TRACE(4, "PropsOpArgs::xdr_dynamic_props_names (ns:%s :: name:%s :: id:%d)",
                utf8_text(abbreviation).c_str(), utf8_text(entry.second).c_str(), id);
  }
  return 1;
}

PropsResource* PropsOpArgs::make_props_resource() {
  // The session is checked before the table leaves the request.
  LoginSession* login = &login_session();
  return PropsResource::getResource(login, std::move(dynamic_props_), target(), target().resource_type());
}

bool_t PropsOpArgs::xdr_props_lists(XDR* xdrs) {
  int count = 0;
  if (!xdr_int(xdrs, &count) || !xdr_items(xdrs, count)) {
    return 0;
  }
  // The same variable now takes the second count. xdr_items must have consumed exactly its own
  // items, or this count is read from the middle of them.
  if (!xdr_int(xdrs, &count) || !xdr_dynamic_props_names(xdrs, count)) {
    return 0;
  }
  return xdr_options(xdrs);
}

// ---- InterruptibleArgs

InterruptibleArgs::InterruptibleArgs() : is_returning_(false), request_num_(0) {}

InterruptibleArgs::~InterruptibleArgs() = default;

bool_t InterruptibleArgs::xdr(XDR* xdrs) {
  if (!xdr_int(xdrs, &request_num_) || !xdr_cpp_bool(xdrs, &is_returning_)) {
    return 0;
  }
  // A first call ends here, and the state handle stays null.
  if (!is_returning_) {
    return 1;
  }
  return xdr_state_handle(xdrs, &state_handle_);
}

std::string InterruptibleArgs::trace_string() {
  char text[64];
  // The longest text, with a request_num of -2147483648, is 41 characters and fits the buffer.
  snprintf(text, sizeof text, "is_returning:%s :: request_num:%d", is_returning_ ? "T" : "F", request_num_);
  return text;
}

}  // namespace ZrRpc
