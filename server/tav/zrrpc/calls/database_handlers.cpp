/*
 * Turns decoded arguments into object-model calls and the answers into newly allocated response
 * objects. Each handler first passes its arguments through traced_request, then does its
 * object-model work, and stores a response in *result only once that work has succeeded. Failures
 * leave by exception, so a handler that returns at all returns true, and a refusal leaves *result
 * untouched. The handlers differ mainly in the reason and catalogue message that a caught
 * ZRException or PaMsgException becomes. The procedures without a login build a ZRSession of their
 * own; the oplog and upgrade handlers work through the login session of the request.
 */
#include "server/tav/zrrpc/calls/database_handlers.h"

#include "server/tav/zrrpc/calls/database_messages.h"
#include "server/tav/zrrpc/calls/login.h"
#include "server/tav/zrrpc/core_exceptions.h"
#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/procedure_glue.h"
#include "server/tav/zrrpc/query/oplog_range.h"
#include "server/tav/zrrpc/server_diagnostics.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <string>
#include <vector>

#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/umessage.h"
#include "platform/zrstore/zr_object_model.h"

namespace ZrRpc {

namespace {

// Indexes into zrrpc_catalogue, so each number must stay matched to the entry quoted beside it.
// The two entries with a %s are built through message_with_text, the other two without an
// argument.
enum DatabaseMessage {
  MSG_OPLOG_PRIVILEGE = 120,    // "TXLSV0857E Insufficient privilege for operation: '%s'."
  MSG_OPLOG_BAD_START = 121,    // "TXLSV0915E Illegal initial serial number."
  MSG_OPLOG_NOT_ENABLED = 122,  // "TXLSV0859E oplog not enabled."
  MSG_UPGRADE_FAILED = 143,     // "TXLSV0983E Failed to upgrade user information: %s"
};

// The name under which the object model knows a set's master database.
const char16_t kMasterDatabase[] = u"MASTR";

// Entry forms of the operation log.
constexpr int kOplogAsText = 1;
// The request's asxml flag picks one of these two forms as the last argument of GetOplogs.
constexpr int kOplogAsXml = 2;

// For catalogue entries with exactly one %s, which the text fills.
Kesh::UMessage message_with_text(int index, const Kesh::UString& text) {
  return Kesh::UMessage(zrrpc_catalogue, index, Kesh::UMessage::Arg(text));
}

// Converts element by element through the range constructor, so the order is kept and an empty
// list stays empty.
std::vector<Kesh::UString> server_texts(const std::vector<std::u16string>& texts) {
  return std::vector<Kesh::UString>(texts.begin(), texts.end());
}

}  // namespace

bool zrrpc_get_all_dbsets(XdrObject* arguments, XdrObject** result) {
  traced_request<GetAllDbSetsArgs>(arguments, "GetAllDbSetsArgs", "zrrpc_get_all_dbsets");
  std::vector<std::u16string> names;
  try {
    // The call sits alone in the try, and the response is built after it. The handlers below are
    // relied on to throw: if raise_internal_error returned, an empty list would go out as a
    // success.
    names = ZRSession::Build()->GetInstalledDbSets();
  } catch (const ZRException& e) {
    raise_internal_error(from_om_text(e.GetErrorString()), nullptr);
  } catch (const PaMsgException& e) {
    raise_internal_error(core_exception_text(e), nullptr);
  }
  *result = new GetAllDbSetsResp(server_texts(names));
  return true;
}

bool zrrpc_get_userdb_description(XdrObject* arguments, XdrObject** result) {
  auto* request = traced_request<GetUserDbDescriptionArgs>(arguments, "GetUserDbDescriptionArgs",
                                                           "zrrpc_get_userdb_description");
  // Converted once, before the loop; the comparison is exact, so "defct" does not find "DEFCT".
  const std::u16string wanted = om_text(request->userdb_name());
  Kesh::UString description;
  try {
    // The master database with no user name lists every user database of the set; it never stands for a
    // user name and an empty password.
    ZRSmartPtr<ZRDatabaseDescs> databases = ZRSession::Build()->GetAccessibleDatabases(
        kMasterDatabase, std::u16string(), om_text(request->dbset_name()));
    for (int i = 0; i < databases->GetCount(); ++i) {
      ZRSmartPtr<ZRDatabaseDesc> database = databases->GetItem(i);
      // The master is skipped even when its own name is asked for. When nothing matches,
      // description stays empty and the reply is still a success, not an error.
      if (!database->GetIsMaster() && database->GetDatabaseName() == wanted) {
        description = from_om_text(database->GetDescription());
        break;
      }
    }
  } catch (const ZRException& e) {
    raise_internal_error(from_om_text(e.GetErrorString()), nullptr);
  } catch (const PaMsgException& e) {
    raise_internal_error(core_exception_text(e), nullptr);
  }
  *result = new GetUserDbDescriptionResp(description);
  return true;
}

bool zrrpc_upgrade_databases(XdrObject* arguments, XdrObject** result) {
  auto* request =
      traced_request<UpgradeDatabasesArgs>(arguments, "UpgradeDatabasesArgs", "zrrpc_upgrade_databases");
  std::vector<std::u16string> lines;
  try {
    // Finding the user and upgrading it share one try, so a ZRException or PaMsgException from
    // either step becomes message 143. Exceptions of other types pass through with their own
    // reason.
    ZRSmartPtr<ZRUser> user = request->target().user(&request->login_session());
    lines = user->UpgradeInfo();
  } catch (const ZRException& e) {
    throw Kesh::TAVException(REASON_INTERNAL_ERROR,
                             message_with_text(MSG_UPGRADE_FAILED, from_om_text(e.GetErrorString())));
  } catch (const PaMsgException& e) {
    throw ZRInternalErrorException(message_with_text(MSG_UPGRADE_FAILED, core_exception_text(e)));
  }
  *result = new UpgradeDatabasesResp(server_texts(lines));
  return true;
}

bool zrrpc_get_accessible_databases(XdrObject* arguments, XdrObject** result) {
  auto* request = traced_request<GetAccessibleDatabasesArgs>(arguments, "GetAccessibleDatabasesArgs",
                                                             "zrrpc_get_accessible_databases");
  // Kept in a local because both the object-model call and a login failure need it.
  const Kesh::UString dbset = request->dbset();
  ZRSmartPtr<ZRSession> session = ZRSession::Build();
  ZRSmartPtr<ZRDatabaseDescs> databases;
  try {
    if (request->security()) {
      databases = session->GetAccessibleDatabasesEx(kMasterDatabase, om_text(request->username()),
                                                    om_text(request->password()), om_text(dbset), 1);
    } else {
      databases =
          session->GetAccessibleDatabases(kMasterDatabase, om_text(request->username()), om_text(dbset));
    }
  } catch (const ZRException& e) {
    raise_login_failure("zrrpc_get_accessible_databases", e.GetMsgId(), from_om_text(e.GetErrorString()),
                        dbset);
  }
  std::vector<Kesh::UString> names;
  std::vector<Kesh::UString> descriptions;
  // A null list counts as no databases and gives an empty, successful reply.
  const int count = databases.get() != nullptr ? databases->GetCount() : 0;
  for (int i = 0; i < count; ++i) {
    ZRSmartPtr<ZRDatabaseDesc> database = databases->GetItem(i);
    // Filtering comes before both push_backs, so names and descriptions stay parallel: entry i of
    // each belongs to the same database.
    if (database->GetIsMaster() || !database->GetReal()->IsVisible()) {
      continue;
    }
    names.push_back(from_om_text(database->GetDatabaseName()));
    descriptions.push_back(from_om_text(database->GetDescription()));
  }
  *result = new GetAccessibleDatabasesResp(names, descriptions);
  return true;
}

bool zrrpc_get_oplog_entries(XdrObject* arguments, XdrObject** result) {
  auto* request =
      traced_request<GetOplogEntriesArgs>(arguments, "GetOplogEntriesArgs", "zrrpc_get_oplog_entries");
  // An administration login has no user database and so no operation log: ad_session refuses it.
  AdSessionPtr ad_session = request->ad_session();
  // Tested before the range is read, so a database without an oplog answers message 122 whatever
  // rights the user has.
  if (!ad_session->IsActionOplogEnabled()) {
    throw ZrRpcException(REASON_BAD_REQUEST, Kesh::UMessage(zrrpc_catalogue, MSG_OPLOG_NOT_ENABLED), nullptr,
                         nullptr);
  }
  // The session of the login is used, not a newly built one, so the range is read as the logged-in
  // user.
  ZRSmartPtr<ZRSession> session = request->login_session().session();
  std::vector<std::u16string> serials;
  try {
    serials = session->GetOplogSerialNumberRange();
  } catch (const ZRException& e) {
    throw ZrRpcException(REASON_NO_PRIVILEGE,
                         message_with_text(MSG_OPLOG_PRIVILEGE, from_om_text(e.GetErrorString())), nullptr,
                         nullptr);
  }
  // Both ends belong to the range. With serials 1 to 3, a start of 0 or 4 is refused and 3 is
  // accepted. The count is not checked here: start 2 with count 9 yields the two entries that are
  // left.
  const OplogRange range = oplog_range_of(serials);
  server_trace(1, "Info: (zrrpc_get_oplog_entries oplog serial number range start:%d end:%d)",
               static_cast<int>(range.first), static_cast<int>(range.last));
  const unsigned start = request->start();
  if (start < range.first || start > range.last) {
    throw ZrRpcException(REASON_BAD_NUMBER, Kesh::UMessage(zrrpc_catalogue, MSG_OPLOG_BAD_START), nullptr,
                         nullptr);
  }
  std::vector<std::u16string> entries;
  try {
    // The right to read was settled when the range was fetched, so a ZRException at this point is
    // reported as an internal error and not as message 120.
    entries = session->GetOplogs(start, request->count(), request->asxml() ? kOplogAsXml : kOplogAsText);
  } catch (const ZRException& e) {
    raise_internal_error(from_om_text(e.GetErrorString()), nullptr);
  }
  *result = new GetOplogEntriesResp(server_texts(entries));
  return true;
}

}  // namespace ZrRpc
