// The reply of fetch_props: while it is encoded it asks the provider for each requested property in turn,
// and the provider's answers go straight into the stream as typed items; nothing of the reply is held in
// memory.
//
// Body, after the reply's is-error FALSE: for each request entry TRUE and its answers (one answer, or one
// per meta id in order); then FALSE. An answer is one item, a list (start, items, end), or an error item.
// Items (codes are XDR enums; "text" the text form, "identifier" the identifier form):
//
//   start_list_property_values  100008, element code, TRUE       end_list_property_values  100009
//   unavailable_property        100012                           unsupported_property      100011
//   property_error              100013, the error body           record_empty              100002, code
//   record_property_name(text)  100010, FALSE, text              record_property_name(id)  100010, TRUE, id
//   record_ustring              100001, text                     record_enum               100003, id
//   record_oid                  100004, identifier               record_int                100005, int
//   record_bool                 100006, XDR boolean              record_property_type      100010, code
//   record_time_value           100007, "%Y-%m-%dT%H:%M:%SZ" (UTC)
//   record_int64                100017, 64-bit form              record_xml                100019, text
//   record_range                100022, unsigned, unsigned
//
// Every item but a list start and a list end is followed by TRUE while a list is open (the continuation);
// a list start carries its TRUE after the element code.
//
// Failures: a provider's Kesh::TAVException becomes the property's error item and every list the property
// left open is closed; the next entry follows. A PropertyValueMarshallingException with a text ends the
// reply with 100014 and an implementation error carrying the text, after which nothing follows; one without
// a text (a write the stream refused) fails the encoding.
#ifndef TAVRPC_PROPS_FETCH_PROPS_ITER_H
#define TAVRPC_PROPS_FETCH_PROPS_ITER_H

#include "server/tav/tavrpc/props/fetch_prop_responses.h"
#include "server/tav/tavrpc/props/prop_request.h"
#include "server/tav/tavrpc/props/props_op_iter.h"
#include "server/tav/tavrpc/state_item.h"

#include <vector>

namespace TavRpc {

class FetchPropsIter : public PropsOpIter, public FetchPropResponses {
 public:
  // Takes the provider and hands it the fetch option and the state before anything is fetched; the
  // requests stay with the arguments, which outlive the reply.
  FetchPropsIter(PropsResource* provider, const std::vector<PropRequest>* requests, int32_t fetch_option,
                 const StateItemPtr& state);
  ~FetchPropsIter() override;

  // Encoding only; freeing does nothing.
  bool_t xdr(XDR* xdrs) override;

  void start_list_property_values(int32_t element_type) override;
  void end_list_property_values() override;
  void unavailable_property() override;
  void unsupported_property() override;
  bool property_error(const Kesh::TAVException& exception) override;
  void record_empty(int32_t value_type) override;
  void record_property_name(const Kesh::UString& name) override;
  void record_property_name(int32_t tag_id) override;
  void record_ustring(const Kesh::UString& value) override;
  void record_enum(int32_t tag_id) override;
  void record_oid(const Kesh::Oid& oid) override;
  void record_int(int32_t value) override;
  void record_bool(bool value) override;
  void record_time_value(int64_t seconds) override;
  void record_property_type(int32_t value_type) override;
  void record_int64(int64_t value) override;
  void record_xml(const Kesh::XmlDoc& document) override;
  void record_range(uint32_t first, uint32_t second) override;

  // The building blocks of the items, for the program's own items: a value-type code, and the
  // continuation TRUE while a list is open; a refused write raises the marshalling exception without text.
  void prop_value_type(int32_t code);
  void list_continuation();
  // The writes of a text, an int, an identifier and a boolean, raising alike.
  void put_ustring(const Kesh::UString& text);
  void put_int(int32_t value);
  void put_oid(const Kesh::Oid& oid);
  void put_bool(bool value);

  XDR* stream() const { return stream_; }
  int32_t depth() const { return depth_; }

 protected:
  // 100014 and the implementation error with the text; ends the reply. True when both were written.
  bool fatal_property_error(const Kesh::UString& text);

 private:
  const std::vector<PropRequest>* requests_;
  int32_t depth_ = 0;
};

}  // namespace TavRpc

#endif
