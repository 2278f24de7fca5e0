// Requests of execute_query (procedure 7) and zr_get_my_activity_list (22). Both continue an earlier
// execution when is_returning is set, and then carry nothing after its state handle.
//
// execute_query after the session header: request_num (int), is_returning (bool), the state handle only when
// is_returning; otherwise uses_stored (bool), the stored query as a target (resource type, then the
// reference) only when uses_stored, and the request text (string, XML).
//
// zr_get_my_activity_list after the session header: the same first three fields, then, unless is_returning,
// the values of the activity query's two parameters (two strings). It carries no target and no request text:
// the request is prepared on the server.
#ifndef ZRRPC_EXECUTE_QUERY_ARGS_H
#define ZRRPC_EXECUTE_QUERY_ARGS_H

#include <string>

#include "lib/pellutil/ustring.h"
#include "platform/zrstore/zr_object_model.h"
#include "server/tav/zrrpc/request_header.h"
#include "server/tav/zrrpc/xdr_object.h"

namespace ZrRpc {

class ExecuteQueryArgs : public SessionArg, public InterruptibleArgs, public GenericOpArgs {
 public:
  ExecuteQueryArgs();

  bool_t xdr(XDR* xdrs) override { return SessionArg::xdr(xdrs); }
  // Only decodes.
  bool_t xdr_operation(XDR* xdrs) override;
  // The target's ARM text in the caller's session; empty without a login session.
  Kesh::UString arm_uri() override;
  // "(<header>) :: (<is_returning and request_num>) :: (<target>) :: (request:<text> :: has_def:<T|F>) ",
  // with the trailing blank.
  std::string trace_string() override;

  // The stored query the target names, as a workspace item, resolved in the caller's session.
  virtual AdBucketPtr query_bucket();
  // True when the target is given by a state handle.
  virtual bool is_state_item() const;
  // The item the target's handle names; "Invalid Pointer" when it names none.
  virtual StateItemPtr state_item() const;
  // True when the request text carries its own query definition: no stored query was named.
  virtual bool has_def() const;
  virtual Kesh::UString request() const;

 private:
  bool has_def_;
  Kesh::UString request_;
};

class ZrGetMyActivityListArgs : public ExecuteQueryArgs {
 public:
  ZrGetMyActivityListArgs();

  // Only decodes.
  bool_t xdr_operation(XDR* xdrs) override;
  Kesh::UString arm_uri() override;

  // The stored activity query found for the caller, or an empty handle.
  AdBucketPtr query_bucket() override { return bucket_; }
  bool is_state_item() const override { return false; }
  // True when no stored activity query was found and the request carries a query of its own.
  bool has_def() const override { return no_stored_query_; }
  // The request text prepared for the call.
  Kesh::UString request() const override { return request_; }

  // The values of the activity query's two parameters, in wire order.
  const Kesh::UString& first_parameter() const { return first_parameter_; }
  const Kesh::UString& second_parameter() const { return second_parameter_; }

 private:
  AdBucketPtr bucket_;
  bool no_stored_query_;
  Kesh::UString request_;
  Kesh::UString first_parameter_;
  Kesh::UString second_parameter_;
};

}  // namespace ZrRpc

#endif
