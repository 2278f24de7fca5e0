/*
 * Answers for one stream with either its project's change-request data or the current user's
 * activities. xdr resolves the stream from the arguments, asks whether change requests are enabled
 * and hands over to one of two writers, which fetch the project data or the activity list before
 * writing the leading FALSE. A TAVException raised on the way becomes TRUE and the exception. The
 * empty handle follows only when the chosen writer reports success.
 */
#include "server/tav/wqrpc/messages/integration/wq_get_my_activity_list_resp.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/site/sum_os_user.h"
#include "server/tav/common/text_xdr.h"
#include "server/tav/tavrpc/exception_encoder.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/wqrpc/native_string.h"
#include "server/tav/wqrpc/targets/wqrpc_xdr.h"
#include "server/tav/wqrpc/wq_status.h"
#include "server/tav/wqrpc/wqrpc_catalogue.h"

#include "lib/pellutil/tav_exception.h"

#include <string>

namespace WqRpc {

namespace {

// Ends the reply: the callers return its result at once, so no handle follows the exception.
bool_t write_failure(XDR* xdrs, const Kesh::TAVException& error) {
  bool_t failed = 1;
  return xdr_bool(xdrs, &failed) && TavRpc::xdr_exception(xdrs, &error);
}

bool write_text(XDR* xdrs, const SUM_String& text) {
  Kesh::UString converted = ustring_from_native(text.string());
  return TavCommon::xdr_ustring(xdrs, &converted);
}

// The empty state handle: a length of 4 and four zero bytes.
bool write_empty_handle(XDR* xdrs) {
  u_int length = 4;
  char bytes[4] = {0, 0, 0, 0};
  return xdr_u_int(xdrs, &length) && xdr_opaque(xdrs, bytes, 4);
}

}  // namespace

bool_t WqGetMyActivityListResp::xdr(XDR* xdrs) {
  // Freeing succeeds without work, and decoding is refused.
  if (xdrs->x_op != XDR_ENCODE) return xdrs->x_op == XDR_FREE;
  SUM_Stream stream;
  try {
    args_.target().stream(stream, false);
  } catch (const Kesh::TAVException& error) {
    return write_failure(xdrs, error);
  }
  bool enabled = false;
  // This call reports by status and not by exception, so the error is built here from the messages
  // the redirector has collected.
  if (stream.is_zr_enabled(&enabled) != 0) {
    return write_failure(xdrs, TavRpc::InternalErrorException(redirected_messages(redirector_), nullptr));
  }
  bool written = false;
  // A false result is a failed write and ends the encoding. An exception becomes a failure reply,
  // which is well formed only if the writer has written nothing yet.
  try {
    written = enabled ? let_zr_handle_request(xdrs, stream) : generate_my_activity_list(xdrs, stream);
  } catch (const Kesh::TAVException& error) {
    return write_failure(xdrs, error);
  }
  return written && write_empty_handle(xdrs);
}

bool WqGetMyActivityListResp::let_zr_handle_request(XDR* xdrs, const SUM_Stream& stream) {
  WqStatus status("WqGetMyActivityListResp::let_zr_handle_request");
  SUM_Project project;
  status.status = stream.project(project);
  if (status.status != 0) status.raise(__FILE__, __LINE__);
  SUM_String database, connection;
  status.status = project.get_db_and_connection(database, connection);
  // A project without a recorded user database has no change-request data to name.
  if (status.status == 0 && *database.string() == '\0') status.status = TBS_ST_NOT_FOUND;
  if (status.status != 0) {
    status.raise(__FILE__, __LINE__,
                 Kesh::UMessage(wqrpc_catalogue, MSG_ZR_PROJECT_DATA, Kesh::UMessage::Arg(Kesh::UString())));
  }
  SUM_String title, selector;
  status.status = project.title(title);
  if (status.status != 0) status.raise(__FILE__, __LINE__);
  status.status = stream.univ_selector(selector);
  if (status.status != 0) status.raise(__FILE__, __LINE__);
  // Everything that can raise through the status is done by now. The connection goes out before
  // the database, the reverse of the order in which get_db_and_connection fills them.
  bool_t failed = 0, enabled = 1;
  return xdr_bool(xdrs, &failed) && xdr_bool(xdrs, &enabled) && write_text(xdrs, connection) &&
         write_text(xdrs, database) && write_text(xdrs, title) && write_text(xdrs, selector);
}

bool WqGetMyActivityListResp::generate_my_activity_list(XDR* xdrs, const SUM_Stream& stream) {
  WqStatus status("WqGetMyActivityListResp::generate_my_activity_list");
  SUM_ActivityList activities;
  // The list is fetched ahead of the flags, since a raise after them could no longer become a
  // failure reply.
  status.status = stream.activities(activities);
  if (status.status != 0) status.raise(__FILE__, __LINE__);
  bool_t failed = 0, enabled = 0;
  if (!xdr_bool(xdrs, &failed) || !xdr_bool(xdrs, &enabled)) return false;
  // "Mine" is the identity the calls act for: the logged-on user, or the process's own user without an
  // impersonating login. An unknown one owns nothing.
  SUM_String me;
  const bool known = SUM_OsUser::current_user(me) == 0 && me.length() > 0;
  if (known) {
    for (const SUM_Activity& activity : activities) {
      SUM_String owner, name, title;
      // Owner, name and title are read before the entry's TRUE is written, so skipping an
      // unreadable activity leaves no partial entry behind.
      if (activity.owner(owner) != 0 || !(owner == me)) continue;
      if (activity.name(name) != 0 || activity.title(title) != 0) continue;
      bool_t more = 1;
      if (!xdr_bool(xdrs, &more) || !write_text(xdrs, name) || !write_text(xdrs, title) ||
          !xdr_vob_object(xdrs, activity)) {
        return false;
      }
    }
  }
  bool_t more = 0;
  return xdr_bool(xdrs, &more);
}

}  // namespace WqRpc
