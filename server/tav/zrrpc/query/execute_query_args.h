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
#include <utility>

#include "lib/keshxml/xml_doc_elem.h"
#include "lib/pellutil/ustring.h"
#include "platform/zrstore/zr_object_model.h"
#include "server/tav/zrrpc/calls/request_header.h"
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
  // The request text's UTF-8 bytes, as they came (or as prepare_query made them).
  const std::string& request() const { return request_; }
  // Hands the request text over to its parser, which reads it where it lies; request() is empty afterwards.
  std::string take_request() { return std::move(request_); }

 protected:
  void set_request(std::string bytes) { request_ = std::move(bytes); }

 private:
  bool has_def_;
  std::string request_;
};

// The request of zr_get_my_activity_list: the caller's activities as a query result, narrowed by a project
// and a stream. The request document is written on the server (prepare_query): for the stored activity
// query "OXACustomQuery1" of the personal folder, else "OXASystemQueries/OXACustomQuery1" of the public one,
// its parameters only; without either, a whole definition over the family "All_OXA_Activities" (id,
// Headline, orln_mastership of the caller's Active or Ready activities whose project and stream are the given
// ones or empty).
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
  bool has_def() const override { return has_def_; }

  // The values for the project and the stream filters, in wire order.
  const Kesh::UString& project() const { return project_; }
  const Kesh::UString& stream() const { return stream_; }

  // Finds the stored activity query (personal, then public) or synthesizes one; sets the bucket, has_def and
  // the request. Called on every call of the procedure, continuations included. Raises Kesh::TAVException.
  void prepare_query();
  // The parameters document of a stored query: one CTG:param per prompt on "oxa_project" or
  // "oxa_stream_object", in the order of the prompts. Any other prompt, or more than two, is refused with
  // reason 40, message 108.
  void use_stored_query(const AdBucketPtr& bucket);
  // Counts the prompted filters of the stored query, depth first; the 1-based positions of the project and
  // the stream prompts, or -1.
  void count_prompts(const AdBucketPtr& bucket, int& count, int& project_position, int& stream_position);
  // The whole request over "All_OXA_Activities"; reason 40, message 65 when the family is missing.
  void synthesize_query();
  // Adds a CTG:field-path naming the record type's field to the parent.
  void add_field_path(Kesh::XmlDoc::Elem& parent, const std::u16string& field,
                      const AdEntityDef* record_type);

 private:
  AdBucketPtr bucket_;
  bool has_def_;
  Kesh::UString project_;
  Kesh::UString stream_;
};

}  // namespace ZrRpc

#endif
