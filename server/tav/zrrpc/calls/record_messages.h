// Messages of the procedures that work on single records, their actions and hooks: create_temp (procedure 9),
// validate_action (11), validate_record_props (12), fire_hook (16), fire_script_alias (17),
// get_rec_family_info (19) and revert_record (29), and the revert step of revert_record.
//
// Every request reads the session header first; a target is a resource type followed by the reference of that
// type. Accessors resolve through the request's login session. The replies are only ever encoded: decoding
// one fails, freeing one succeeds and does nothing.
#ifndef ZRRPC_RECORD_MESSAGES_H
#define ZRRPC_RECORD_MESSAGES_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lib/pellutil/ustring.h"
#include "platform/zrstore/zr_object_model.h"
#include "server/tav/zrrpc/calls/request_header.h"
#include "server/tav/zrrpc/records/field_changed_tracker.h"
#include "server/tav/zrrpc/records/record_state_item.h"
#include "server/tav/zrrpc/xdr_object.h"

namespace ZrRpc {

// The requests naming a record first answer that target's ARM text; the text form starts with the header's.
class RecordTargetArgs : public SessionArg, public GenericOpArgs {
 public:
  bool_t xdr(XDR* xdrs) override { return SessionArg::xdr(xdrs); }
  // The first target; subclasses read their own fields after it.
  bool_t xdr_operation(XDR* xdrs) override { return GenericOpArgs::xdr(xdrs); }
  // Empty without a login session.
  Kesh::UString arm_uri() override;
  // "<header text> :: target_resource_arg:(<target text>)".
  std::string trace_string() override;

 protected:
  std::string header_text() { return SessionArg::trace_string(); }
  std::string target_text() { return GenericOpArgs::trace_string(); }
};

// Request of create_temp: the object to make a temporary copy or a new instance of, then optionally the
// action to open it with and optionally the record to duplicate, each behind its flag.
class CreateTempArgs : public RecordTargetArgs {
 public:
  bool_t xdr_operation(XDR* xdrs) override;
  // "<header> :: <target> :: has_action:<0|1>[ :: action:<text>] :: has_duplicate:<0|1>[ ::
  // duplicate:<text>]".
  std::string trace_string() override;

  bool has_action() const { return has_action_; }
  bool has_duplicate() const { return has_duplicate_; }
  GenericOpArgs& action() { return action_; }
  GenericOpArgs& duplicate() { return duplicate_; }
  // The action target as an action definition.
  const AdActionDef* action_def() { return action_.action_def(ad_session()); }
  // The record to duplicate: null without one; a record held by handle must be a RecordStateItem.
  AdEntityPtr source_record();

 private:
  bool has_action_ = false;
  GenericOpArgs action_;
  bool has_duplicate_ = false;
  GenericOpArgs duplicate_;
};

// Request of validate_action: the record, the action, and the object model's action type.
class ValidateActionArgs : public RecordTargetArgs {
 public:
  bool_t xdr_operation(XDR* xdrs) override;
  // "(<header>) (<target>) :: (action:<text> :: type:<action_type>)".
  std::string trace_string() override;

  AdEntityPtr record() { return GenericOpArgs::record(ad_session()); }
  const AdActionDef* action_def() { return action_.action_def(ad_session()); }
  int action_type() const { return action_type_; }

 private:
  GenericOpArgs action_;
  int action_type_ = 0;
};

// Request of validate_record_props: the record, which must be held by handle.
class ValidateRecordPropsArgs : public RecordTargetArgs {
 public:
  // The record of the target's RecordStateItem; a target given by name or ids raises reason 51 with no
  // message.
  AdEntityPtr record();
};

// Request of fire_hook: the record, the hook, the hook's parameter, and whether the reply reports the fields
// the hook changed.
class FireHookArgs : public RecordTargetArgs {
 public:
  bool_t xdr_operation(XDR* xdrs) override;
  // "<header> :: <target> :: (hook:<text> :: param:<param> :: get_side_effects:<T|F>)".
  std::string trace_string() override;

  const AdHookDef* hook_def() { return hook_.target().hook_def(ad_session()); }
  Kesh::UString param() const { return param_; }
  bool get_side_effects() const { return get_side_effects_; }
  // The target's RecordStateItem; any other target raises "was expecting a temporary record".
  std::shared_ptr<RecordStateItem> record_state_item();

 private:
  GenericOpArgs hook_;
  Kesh::UString param_;
  bool get_side_effects_ = false;
};

// Request of fire_script_alias: the record and the script alias, an action of the record's type.
class FireScriptAliasArgs : public RecordTargetArgs {
 public:
  bool_t xdr_operation(XDR* xdrs) override;
  // "<header> :: <target> :: action:<text>".
  std::string trace_string() override;

  const AdActionDef* action_def() { return action_.action_def(ad_session()); }
  // The record of the target's RecordStateItem when held by handle ("Expecting temporary record" for an item
  // of another kind), else the target resolved as a record.
  AdEntityPtr record();

 private:
  GenericOpArgs action_;
};

// Request of get_rec_family_info: the session header alone. Its ARM text is empty.
class GetRecFamilyInfoArgs : public SessionArg {
 public:
  bool_t xdr_operation(XDR* xdrs) override;
};

// Request of revert_record: the record, normally by the handle of its RecordStateItem.
class RevertRecordArgs : public RecordTargetArgs {
 public:
  // The record of the target's RecordStateItem; null for a target given by name or ids.
  AdEntityPtr record();
};

// Reply of create_temp: the new item's handle (registering it), its name text and its id text.
class CreateTempResp : public XdrObject {
 public:
  CreateTempResp(const StateItemPtr& item, const Kesh::UString& name, const Kesh::UString& id)
      : item_(item), name_(name), id_(id) {}
  bool_t xdr(XDR* xdrs) override;

 private:
  StateItemPtr item_;
  Kesh::UString name_;
  Kesh::UString id_;
};

// Reply of fire_hook: the hook's result text; when has_record, the record item's handle with the record's
// name text ("<record type>/<escaped record name>") and id text ("<record type dbid>/<record dbid>"); then
// whether the tracker's list of changed fields follows, and the list.
//
// When owns_item is set the reply holds the only reference to an item that it never sends, so the item (and
// with it the edit of its record) goes with the reply.
class FireHookResp : public XdrObject {
 public:
  FireHookResp(const Kesh::UString& result, bool has_record, const std::shared_ptr<RecordStateItem>& item,
               bool owns_item, std::unique_ptr<FieldChangedTracker> tracker);
  ~FireHookResp() override;
  bool_t xdr(XDR* xdrs) override;

  bool owns_item() const { return owns_item_; }

 private:
  Kesh::UString result_;
  bool has_record_;
  bool owns_item_;
  // Released before the item: it refers to it.
  std::unique_ptr<FieldChangedTracker> tracker_;
  std::shared_ptr<RecordStateItem> item_;
};

// Reply of fire_script_alias: the script's result text.
class FireScriptAliasResp : public XdrObject {
 public:
  explicit FireScriptAliasResp(const Kesh::UString& result) : result_(result) {}
  bool_t xdr(XDR* xdrs) override;

 private:
  Kesh::UString result_;
};

// Reply of get_rec_family_info: for each record-type family of the session's schema TRUE, its name, dbid,
// member count and each member's name and dbid; then FALSE. The handler lists the families (families_of)
// before the reply is written, so that a request without a login session, or one whose schema cannot be
// read, is answered with the error reply.
class GetRecFamilyInfoResp : public XdrObject {
 public:
  struct Family {
    Kesh::UString name;
    unsigned dbid = 0;
    std::vector<std::pair<Kesh::UString, unsigned>> members;  // name and dbid
  };
  // The families of the request's session in the order the object model lists record types. Raises the
  // session's refusal for a request without a login session, and an internal error when the schema cannot
  // be read.
  static std::vector<Family> families_of(const GetRecFamilyInfoArgs& args);

  explicit GetRecFamilyInfoResp(std::vector<Family> families) : families_(std::move(families)) {}
  bool_t xdr(XDR* xdrs) override;

 private:
  std::vector<Family> families_;
};

// The revert step of revert_record. A record that is not being edited raises an internal error with
// "TXLSV0995E Only actionable resources are legal for Revert"; a failure of the object model raises reason 4
// with "TXLSV0996E Error during revert of a record: %s". A null record (a target given by name or ids)
// reverts nothing.
void revert_record_edit(const AdEntityPtr& record, const AdSessionPtr& session);

}  // namespace ZrRpc

#endif
