/*
 * Reads the requests of five procedures from an XDR stream and writes their replies. A request's
 * own xdr runs only under XDR_DECODE and chains header parts and xdr_fields with &&, so the first
 * failing read ends the chain and the fields read before it keep their values. A reply's xdr works
 * the other way: it writes under XDR_ENCODE and leaves other directions to reply_direction_done.
 * Field order in each chain is the wire order.
 */
#include "server/tav/zrrpc/calls/database_messages.h"

#include <string>

#include "server/tav/zrrpc/ustring_text.h"

namespace ZrRpc {

namespace {

// xdr_ustring serves both directions and so takes a pointer it may write through; the copy lets
// const reply lists be encoded.
bool_t write_string(XDR* xdrs, const Kesh::UString& text) {
  Kesh::UString copy = text;
  return xdr_ustring(xdrs, &copy);
}

// The replies are written once and never read back; their free pass has nothing to release.
bool_t reply_direction_done(XDR* xdrs) { return xdrs->x_op == XDR_FREE ? 1 : 0; }

}  // namespace

bool_t GetAllDbSetsArgs::xdr(XDR* xdrs) {
  return xdrs->x_op == XDR_DECODE && xdr_correlator(xdrs) && xdr_trace_info(xdrs);
}

bool_t GetUserDbDescriptionArgs::xdr(XDR* xdrs) {
  return xdrs->x_op == XDR_DECODE && xdr_correlator(xdrs) && xdr_trace_info(xdrs) && xdr_fields(xdrs);
}

std::string GetUserDbDescriptionArgs::trace_string() {
  return TraceInfo::trace_string() + " :: dbset:" + utf8_text(dbset_) + " :: userdb:" + utf8_text(userdb_);
}

bool_t GetAccessibleDatabasesArgs::xdr(XDR* xdrs) {
  return xdrs->x_op == XDR_DECODE && xdr_correlator(xdrs) && xdr_trace_info(xdrs) && xdr_fields(xdrs);
}

std::string GetAccessibleDatabasesArgs::trace_string() {
  return TraceInfo::trace_string() + " :: dbset:" + utf8_text(dbset_) +
         " :: username:" + utf8_text(username_) + " :: security:" + (security_ ? "1" : "0");
}

std::string GetOplogEntriesArgs::trace_string() {
  // The casts make large unsigned values show as negative: 4294967295 appears as -1, while start()
  // still returns it unsigned.
  return SessionArg::trace_string() + " :: start:" + std::to_string(static_cast<int>(start_)) +
         " :: cout:" + std::to_string(static_cast<int>(count_)) + " :: asxml:" + (asxml_ ? "1" : "0");
}

Kesh::UString UpgradeDatabasesArgs::arm_uri() {
  return login_session_ptr() ? target().arm_uri(ad_session_or_null()) : Kesh::UString();
}

std::string UpgradeDatabasesArgs::trace_string() {
  // Both bases supply a trace_string, so each call must name its base.
  return SessionArg::trace_string() + " :: " + GenericOpArgs::trace_string();
}

bool_t GetUserDbDescriptionArgs::xdr_fields(XDR* xdrs) {
  return xdr_ustring(xdrs, &dbset_) && xdr_ustring(xdrs, &userdb_);
}

bool_t GetAccessibleDatabasesArgs::xdr_fields(XDR* xdrs) {
  return xdr_ustring(xdrs, &dbset_) && xdr_ustring(xdrs, &username_) && xdr_ustring(xdrs, &password_) &&
         xdr_cpp_bool(xdrs, &security_);
}

bool_t GetOplogEntriesArgs::xdr_fields(XDR* xdrs) {
  return xdr_u_int(xdrs, &start_) && xdr_u_int(xdrs, &count_) && xdr_cpp_bool(xdrs, &asxml_);
}

bool_t GetAllDbSetsResp::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_ENCODE) {
    return reply_direction_done(xdrs);
  }
  // No count is sent; the flag before each name tells the reader that another follows. SAMPL and
  // TRAIN give TRUE, SAMPL, TRUE, TRAIN, FALSE.
  for (const Kesh::UString& name : names_) {
    bool more = true;
    if (!xdr_cpp_bool(xdrs, &more) || !write_string(xdrs, name)) {
      return 0;
    }
  }
  // Written for an empty list too, which is then this one FALSE.
  bool more = false;
  return xdr_cpp_bool(xdrs, &more);
}

bool_t TextListResp::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_ENCODE) {
    return reply_direction_done(xdrs);
  }
  int count = static_cast<int>(texts_.size());
  if (!xdr_int(xdrs, &count)) {
    return 0;
  }
  for (const Kesh::UString& text : texts_) {
    if (!write_string(xdrs, text)) {
      return 0;
    }
  }
  return 1;
}

bool_t GetUserDbDescriptionResp::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_ENCODE) {
    return reply_direction_done(xdrs);
  }
  return write_string(xdrs, description_);
}

GetAccessibleDatabasesResp::GetAccessibleDatabasesResp(const std::vector<Kesh::UString>& names,
                                                       const std::vector<Kesh::UString>& descriptions)
    : names_(names), descriptions_(descriptions) {}

bool_t GetAccessibleDatabasesResp::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_ENCODE) {
    return reply_direction_done(xdrs);
  }
  // Each name travels with its description: lists of different lengths cannot be written.
  if (names_.size() != descriptions_.size()) {
    // Refused before the count goes out, so nothing of this body has been written.
    return 0;
  }
  int count = static_cast<int>(names_.size());
  if (!xdr_int(xdrs, &count)) {
    return 0;
  }
  // The count is of pairs: 2 is followed by four strings.
  for (size_t i = 0; i < names_.size(); ++i) {
    if (!write_string(xdrs, names_[i]) || !write_string(xdrs, descriptions_[i])) {
      return 0;
    }
  }
  return 1;
}

}  // namespace ZrRpc
