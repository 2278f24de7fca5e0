// The argument bases that every request of zrrpc starts with: the client's ARM correlator, the client's
// locale and trace thread id, and the session handle of a logged-in client.
//
// Common header of a session request, in wire order: ARM correlator (unsigned length and that many opaque
// bytes; 0 for none), session handle, client locale (string), wtid (int), then the request's own fields.
//
// The shapes most requests share are bases too: a request naming one target (GenericOpArgs: resource type,
// then the target), a property request (PropsOpArgs), and a resumable request (InterruptibleArgs:
// request_num, is_returning, and the state handle of the call to continue when is_returning).
#ifndef ZRRPC_REQUEST_HEADER_H
#define ZRRPC_REQUEST_HEADER_H

#include "server/tav/common/arm_correlator_arg.h"
#include "server/tav/common/context_arg.h"
#include "server/tav/zrrpc/props/dynamic_prop_table.h"
#include "server/tav/zrrpc/target_resource_arg.h"
#include "server/tav/zrrpc/xdr_object.h"

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "lib/pellutil/ustring.h"
#include "lib/pellutil/xmltag.h"
#include "platform/arm4/arm4.h"
#include "platform/zrstore/zr_object_model.h"

namespace Kesh {
class ArmBuffer;
}

namespace ZrRpc {

class LoginSession;
class PropsResource;

// The correlator base both servers share.
using TavCommon::ARM_CORRELATOR_MAX;
using TavCommon::ArmCorrelatorArg;

// The client's context (shared by both servers) under this server's names for its reads.
class ContextArg : public TavCommon::ContextArg {
 public:
  // Reads the client locale, replacing "en_US".
  bool_t xdr_context(XDR* xdrs) { return xdr_client_locale(xdrs); }
  // Reads the client time zone; only login requests carry one.
  bool_t xdr_time_zone(XDR* xdrs) { return xdr_client_time_zone(xdrs); }
};

class TraceInfo {
 public:
  TraceInfo();
  // "wtid:<wtid in hexadecimal>"; request classes extend it with their own fields.
  virtual std::string trace_string();
  virtual ~TraceInfo();

  // Reads the wtid on a decoding stream; any other stream gives 0.
  bool_t xdr_trace_info(XDR* xdrs);
  int wtid() const { return wtid_; }

 private:
  int wtid_;
};

class SessionArg : public ContextArg, public TraceInfo {
 public:
  SessionArg();
  ~SessionArg() override;

  // The common header, then xdr_operation. A handle that names no login session is not a failure here.
  bool_t xdr(XDR* xdrs) override;
  Kesh::UString arm_user() override;
  // "<wtid text> :: session:(<description>)", or "<wtid text> :: no session".
  std::string trace_string() override;

  // The caller's login session; "Invalid Pointer" (ZRInternalErrorException) when the request named none.
  LoginSession& login_session() const;
  // Its user session's metadata session, with the same failure, also for an administration login, which has
  // no user database (LoginSession::ad_session).
  AdSessionPtr ad_session() const;
  // The same for texts that do without it (ARM): null for a request without a login session or with an
  // administration login.
  AdSessionPtr ad_session_or_null() const;
  // The login session, or null; the request shares ownership of it for the call.
  const std::shared_ptr<LoginSession>& login_session_ptr() const { return login_session_; }

 private:
  std::shared_ptr<LoginSession> login_session_;
};

// The part of a request that names one target resource: its type, then the target read with that type.
class GenericOpArgs {
 public:
  // An empty target of type 0.
  GenericOpArgs();
  GenericOpArgs(const GenericOpArgs& other);
  GenericOpArgs& operator=(const GenericOpArgs& other);
  virtual ~GenericOpArgs();

  // Only decodes: any other direction, or a type that cannot be read, gives 0.
  virtual bool_t xdr(XDR* xdrs);
  // "target_resource_arg:(<target's trace text>)".
  virtual std::string trace_string();

  int resource_type() const { return target_.resource_type(); }
  TargetResourceArg& target() { return target_; }
  // The target resolved in the request's session.
  ZRSmartPtr<ZREntityDef> entity_def(const AdSessionPtr& session) { return target_.entity_def(session); }
  AdEntityPtr record(const AdSessionPtr& session) { return target_.record(session); }
  const AdActionDef* action_def(const AdSessionPtr& session) { return target_.action_def(session); }
  AdBucketPtr bucket(const AdSessionPtr& session) { return target_.bucket(session); }
  // Owned by the target.
  Attachment* attachment(const AdSessionPtr& session) { return target_.attachment(session); }
  bool is_state_item() const { return target_.is_state_item(); }
  StateItemPtr state_item() const { return target_.state_item(); }
  const TargetResourceArg& target() const { return target_; }

 private:
  TargetResourceArg target_;
};

// A property request: the session header, the target, the requested items, the dynamic property names and
// the options of the subclass.
//
// The property form of the header reads the correlator, then a domain flag that must be false, then the
// common header from the session handle on. Subclasses whose omits_correlator() is false read the plain
// common header with no domain flag.
class PropsOpArgs : public SessionArg, public GenericOpArgs {
 public:
  // Property id -> (namespace, local name) of the names the client sent.
  typedef DynamicPropTable DynamicProps;

  // Ids given to the dynamic property names, in the order sent.
  static constexpr int FIRST_DYNAMIC_PROP_ID = DynamicPropTable::FIRST_ID;

  PropsOpArgs();
  ~PropsOpArgs() override;

  bool_t xdr(XDR* xdrs) override;
  bool omits_correlator() const override;
  // The target's own text; an empty text when the request has no login session yet.
  Kesh::UString arm_uri() override;
  // The target part, then xdr_props_lists.
  bool_t xdr_operation(XDR* xdrs) override;
  // "<header text> :: target_resource_arg:(<target text>)".
  std::string trace_string() override;

  // The subclass's items: the property ids of a fetch, the property values of a put.
  virtual bool_t xdr_items(XDR* xdrs, int count) = 0;
  // Reads a boolean and succeeds only when it is false.
  virtual bool_t xdr_domain_bool(XDR* xdrs);
  // Reads `count` pairs (namespace abbreviation, local name) into the table under 1000000 + i.
  virtual bool_t xdr_dynamic_props_names(XDR* xdrs, int count);
  // The subclass's options tail.
  virtual bool_t xdr_options(XDR* xdrs) = 0;
  // Count and items, count and dynamic property names, then the options; stops at the first failure.
  virtual bool_t xdr_props_lists(XDR* xdrs);

  const DynamicProps& dynamic_props() const { return dynamic_props_; }

  // A new property provider of the target, owned by the caller (PropsResource::getResource with the
  // request's login session, dynamic property table, target and the target's type). The table moves to the
  // provider: the request's own is empty afterwards, unless the request has no login session (which raises
  // as login_session() does and leaves the table).
  PropsResource* make_props_resource();

 private:
  DynamicProps dynamic_props_;
};

// The part of a request that a client may repeat to continue an earlier call.
class InterruptibleArgs {
 public:
  InterruptibleArgs();
  virtual ~InterruptibleArgs();

  // request_num (int), is_returning (boolean), and the state handle only when is_returning.
  virtual bool_t xdr(XDR* xdrs);
  // "is_returning:<T|F> :: request_num:<n>".
  virtual std::string trace_string();

  int request_num() const { return request_num_; }
  bool is_returning() const { return is_returning_; }
  // The item of the call to continue; null when the request is not returning or its handle named none.
  const StateItemPtr& state_handle() const { return state_handle_; }

 private:
  bool is_returning_;
  StateItemPtr state_handle_;
  int request_num_;
};

// Reads the session handle into a login session: null when the handle names none or names another kind of
// state item.
bool_t xdr_login_session_handle(XDR* xdrs, std::shared_ptr<LoginSession>* session);

}  // namespace ZrRpc

#endif
