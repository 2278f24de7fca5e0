// Messages of the database, user and log procedures: get_all_dbsets (18), get_oplog_entries (24),
// upgrade_databases (26), zrrpc_get_userdb_description (27) and zrrpc_get_accessible_databases (28).
//
// Procedures 18, 27 and 28 need no login: their requests read the ARM correlator, the wtid and then their own
// fields; procedure 24 reads the session header first. Every reply body here follows the FALSE flag that the
// dispatcher writes in front of a successful result. The replies are only ever encoded: decoding one fails,
// freeing one succeeds and does nothing.
#ifndef ZRRPC_DATABASE_MESSAGES_H
#define ZRRPC_DATABASE_MESSAGES_H

#include <string>
#include <vector>

#include "lib/pellutil/ustring.h"
#include "server/tav/zrrpc/calls/request_header.h"
#include "server/tav/zrrpc/xdr_object.h"

namespace ZrRpc {

// Request of get_all_dbsets: the correlator and the wtid alone.
class GetAllDbSetsArgs : public ArmCorrelatorArg, public TraceInfo {
 public:
  // Decodes only; other directions fail.
  bool_t xdr(XDR* xdrs) override;
};

// Request of zrrpc_get_userdb_description: the database set and the user database whose description is
// asked for.
class GetUserDbDescriptionArgs : public ArmCorrelatorArg, public TraceInfo {
 public:
  // Decodes only: correlator, wtid, then xdr_fields.
  bool_t xdr(XDR* xdrs) override;
  std::string trace_string() override;
  Kesh::UString dbset_name() const { return dbset_; }
  Kesh::UString userdb_name() const { return userdb_; }

  // Reads the fields that follow the header: string dbset, string userdb.
  bool_t xdr_fields(XDR* xdrs);

 private:
  Kesh::UString dbset_;
  Kesh::UString userdb_;
};

// Request of zrrpc_get_accessible_databases. The password goes to the object model only; no text form
// shows it.
class GetAccessibleDatabasesArgs : public ArmCorrelatorArg, public TraceInfo {
 public:
  // Decodes only: correlator, wtid, then xdr_fields.
  bool_t xdr(XDR* xdrs) override;
  std::string trace_string() override;
  Kesh::UString dbset() const { return dbset_; }
  Kesh::UString username() const { return username_; }
  Kesh::UString password() const { return password_; }
  bool security() const { return security_; }

  // Reads string dbset, string username, string password, bool security.
  bool_t xdr_fields(XDR* xdrs);

 private:
  Kesh::UString dbset_;
  Kesh::UString username_;
  Kesh::UString password_;
  bool security_ = false;
};

// Request of get_oplog_entries: the session header, then the first serial number wanted, how many entries,
// and whether as XML.
class GetOplogEntriesArgs : public SessionArg {
 public:
  bool_t xdr_operation(XDR* xdrs) override { return xdr_fields(xdrs); }
  // Its count label is spelt "cout"; log readers search for it so.
  std::string trace_string() override;
  unsigned start() const { return start_; }
  unsigned count() const { return count_; }
  bool asxml() const { return asxml_; }

  // Reads unsigned int start, unsigned int count, bool asxml.
  bool_t xdr_fields(XDR* xdrs);

 private:
  unsigned start_ = 0;
  unsigned count_ = 0;
  bool asxml_ = false;
};

// Request of upgrade_databases: the session header, then the user whose databases are upgraded.
class UpgradeDatabasesArgs : public SessionArg, public GenericOpArgs {
 public:
  bool_t xdr(XDR* xdrs) override { return SessionArg::xdr(xdrs); }
  bool_t xdr_operation(XDR* xdrs) override { return GenericOpArgs::xdr(xdrs); }
  // The target's ARM text in the caller's session; empty without a login session.
  Kesh::UString arm_uri() override;
  // "<header text> :: target_resource_arg:(<target text>)".
  std::string trace_string() override;
};

// Reply of get_all_dbsets: each installed database set as TRUE and its name, then FALSE. The handler asks
// the object model for the names, so that a failure there is answered with the error reply.
class GetAllDbSetsResp : public XdrObject {
 public:
  explicit GetAllDbSetsResp(const std::vector<Kesh::UString>& names) : names_(names) {}
  bool_t xdr(XDR* xdrs) override;

 private:
  std::vector<Kesh::UString> names_;
};

// Reply of get_oplog_entries and upgrade_databases: int count, then that many strings.
class TextListResp : public XdrObject {
 public:
  explicit TextListResp(const std::vector<Kesh::UString>& texts) : texts_(texts) {}
  const std::vector<Kesh::UString>& texts() const { return texts_; }
  bool_t xdr(XDR* xdrs) override;

 private:
  std::vector<Kesh::UString> texts_;
};

class GetOplogEntriesResp : public TextListResp {
 public:
  using TextListResp::TextListResp;
};

class UpgradeDatabasesResp : public TextListResp {
 public:
  using TextListResp::TextListResp;
};

// Reply of zrrpc_get_userdb_description: the description the handler found (empty for a name that is no
// user database of the set). The handler looks it up before the reply is written, so that a set the object
// model does not know is answered with the error reply rather than a reply broken off half-way.
class GetUserDbDescriptionResp : public XdrObject {
 public:
  explicit GetUserDbDescriptionResp(const Kesh::UString& description) : description_(description) {}
  bool_t xdr(XDR* xdrs) override;

 private:
  Kesh::UString description_;
};

// Reply of zrrpc_get_accessible_databases: int count of the names, then each database's name and
// description.
class GetAccessibleDatabasesResp : public XdrObject {
 public:
  GetAccessibleDatabasesResp(const std::vector<Kesh::UString>& names,
                             const std::vector<Kesh::UString>& descriptions);
  bool_t xdr(XDR* xdrs) override;

 private:
  std::vector<Kesh::UString> names_;
  std::vector<Kesh::UString> descriptions_;
};

}  // namespace ZrRpc

#endif
