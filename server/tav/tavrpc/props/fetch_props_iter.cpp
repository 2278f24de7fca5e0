/*
 * Encodes the fetch reply while the properties are being fetched. The loop in xdr announces each
 * entry with TRUE and calls the provider, whose answers come back through the item methods and are
 * written at once. Those methods share stream_, the current target, and depth_, the number of open
 * lists, which decides whether an item is followed by a continuation TRUE. A refused write raises
 * a marshalling exception that unwinds through the provider to the loop, which also turns other
 * failures into error items.
 */
#include "server/tav/tavrpc/props/fetch_props_iter.h"

#include "server/tav/common/fetch_value_type.h"
#include "server/tav/common/text_xdr.h"
#include "server/tav/tavrpc/exception_encoder.h"
#include "server/tav/tavrpc/ireq_handler.h"
#include "server/tav/tavrpc/props/props_resource.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"

#include "lib/keshxml/xml_doc.h"
#include "lib/pellutil/dav_time.h"
#include "lib/pellutil/tav_exception.h"

namespace TavRpc {

using TavCommon::FVT_BOOL;
using TavCommon::FVT_DATE_TIME;
using TavCommon::FVT_EMPTY;
using TavCommon::FVT_ENUM;
using TavCommon::FVT_FATAL_ERROR;
using TavCommon::FVT_INT;
using TavCommon::FVT_INT64;
using TavCommon::FVT_LIST_END;
using TavCommon::FVT_LIST_START;
using TavCommon::FVT_OID;
using TavCommon::FVT_PROPERTY_ERROR;
using TavCommon::FVT_PROPERTY_NAME;
using TavCommon::FVT_RANGE;
using TavCommon::FVT_STRING;
using TavCommon::FVT_UNAVAILABLE;
using TavCommon::FVT_UNSUPPORTED;
using TavCommon::FVT_XML;

// The requests are borrowed, not copied, and a null pointer is accepted: xdr then encodes an empty
// list.
FetchPropsIter::FetchPropsIter(PropsResource* provider, const std::vector<PropRequest>* requests,
                               int32_t fetch_option, const StateItemPtr& state)
    : PropsOpIter(provider), requests_(requests) {
  props_->set_fetch_option(fetch_option);
  props_->set_fetch_state(state);
}

FetchPropsIter::~FetchPropsIter() = default;

// For two entries the stream gets TRUE, the first answers, TRUE, the second answers, FALSE. Since
// items are written as the provider runs, a failure cannot take back what is already in the
// stream; it can only be followed by an error item or fail the encoding.
bool_t FetchPropsIter::xdr(XDR* xdrs) {
  if (xdrs->x_op == XDR_FREE) return 1;
  if (xdrs->x_op != XDR_ENCODE) return 0;
  stream_ = xdrs;
  // An interaction request while a property is fetched moves the rest of the reply to another stream:
  // every write goes through stream_.
  register_reply_stream(*this, &stream_);
  size_t remaining = requests_ != nullptr ? requests_->size() : 0;
  more_ = remaining > 0;
  depth_ = 0;
  size_t next = 0;
  for (;;) {
    bool_t more = more_ ? 1 : 0;
    if (!xdr_bool(stream_, &more)) return 0;
    if (!more_) return 1;
    --remaining;
    // Updated before the fetch, so that while the provider runs more_ already tells whether
    // another entry follows the current one.
    more_ = remaining > 0;
    const PropRequest& entry = (*requests_)[next++];
    try {
      if (!entry.metas.empty()) {
        // All meta items of an entry share the one TRUE written above; the client has to know from
        // its own request how many answers to read.
        for (int32_t meta : entry.metas) perform_fetch_prop_meta(props_.get(), entry.id, meta);
      } else {
        perform_fetch_prop(props_.get(), entry.id);
      }
    } catch (const PropertyValueMarshallingException& e) {
      const Kesh::UString text = e.msg();
      // An exception without text stems from a refused write, so nothing more is attempted and the
      // encoding fails. With a text the encoding succeeds if the fatal item can be written, and
      // the remaining entries are not fetched.
      return !text.empty() && fatal_property_error(text);
    } catch (const Kesh::TAVException& e) {
      // The error item goes first, while depth_ still counts the open lists, because it needs its
      // continuation TRUE inside a list. A failure two lists deep gives the error item, TRUE and
      // two list ends, and brings depth_ back to 0 for the next entry.
      if (!property_error(e)) return 0;
      // Every list the property opened is closed, so that the client reads the next entry at the level of
      // the entries.
      try {
        while (depth_ > 0) end_list_property_values();
      } catch (const PropertyValueMarshallingException&) {
        return 0;
      }
    }
  }
}

// Clears more_ because no entry follows a fatal item. Open lists are not closed and the final
// FALSE is not written, so the client must stop reading at this item.
bool FetchPropsIter::fatal_property_error(const Kesh::UString& text) {
  more_ = false;
  enum_t code = FVT_FATAL_ERROR;
  if (!xdr_enum(stream_, &code)) return false;
  ImplementationErrorException error(text);
  return xdr_exception(stream_, &error);
}

// ---- building blocks

void FetchPropsIter::prop_value_type(int32_t code) {
  enum_t value = code;
  if (!xdr_enum(stream_, &value)) PropertyValueMarshallingException::raise();
}

// Called at the end of each item, after its payload. At depth 0 it writes nothing, as the entry's
// own framing tells the client what comes next.
void FetchPropsIter::list_continuation() {
  if (depth_ != 0) put_bool(true);
}

void FetchPropsIter::put_ustring(const Kesh::UString& text) {
  if (!TavCommon::xdr_put_ustring(stream_, text)) PropertyValueMarshallingException::raise();
}

void FetchPropsIter::put_int(int32_t value) {
  if (!xdr_int(stream_, &value)) PropertyValueMarshallingException::raise();
}

// The XDR routine takes a pointer it could write through, so it gets a copy instead of the
// caller's constant identifier.
void FetchPropsIter::put_oid(const Kesh::Oid& oid) {
  Kesh::Oid copy = oid;
  if (!xdr_oid(stream_, &copy)) PropertyValueMarshallingException::raise();
}

void FetchPropsIter::put_bool(bool value) {
  bool_t flag = value ? 1 : 0;
  if (!xdr_bool(stream_, &flag)) PropertyValueMarshallingException::raise();
}

// ---- items

void FetchPropsIter::start_list_property_values(int32_t element_type) {
  prop_value_type(FVT_LIST_START);
  prop_value_type(element_type);
  ++depth_;
  list_continuation();
}

// Writes no continuation, even when an outer list is still open: the end of an inner list is
// followed directly by the outer list's next item or end.
void FetchPropsIter::end_list_property_values() {
  prop_value_type(FVT_LIST_END);
  --depth_;
}

void FetchPropsIter::unavailable_property() {
  prop_value_type(FVT_UNAVAILABLE);
  list_continuation();
}

void FetchPropsIter::unsupported_property() {
  prop_value_type(FVT_UNSUPPORTED);
  list_continuation();
}

// Reports a refused write by its result instead of raising, which lets xdr call it from inside a
// catch handler and simply fail the encoding.
bool FetchPropsIter::property_error(const Kesh::TAVException& exception) {
  if (!xdr_property_error_item(stream_, &exception)) return false;
  bool_t flag = 1;
  return depth_ == 0 || xdr_bool(stream_, &flag);
}

void FetchPropsIter::record_empty(int32_t value_type) {
  prop_value_type(FVT_EMPTY);
  prop_value_type(value_type);
  list_continuation();
}

void FetchPropsIter::record_property_name(const Kesh::UString& name) {
  prop_value_type(FVT_PROPERTY_NAME);
  put_bool(false);
  put_ustring(name);
  list_continuation();
}

// The boolean tells the client which form follows: TRUE for a tag id, FALSE for the name as text.
void FetchPropsIter::record_property_name(int32_t tag_id) {
  prop_value_type(FVT_PROPERTY_NAME);
  put_bool(true);
  prop_value_type(tag_id);
  list_continuation();
}

void FetchPropsIter::record_ustring(const Kesh::UString& value) {
  prop_value_type(FVT_STRING);
  put_ustring(value);
  list_continuation();
}

void FetchPropsIter::record_enum(int32_t tag_id) {
  prop_value_type(FVT_ENUM);
  prop_value_type(tag_id);
  list_continuation();
}

void FetchPropsIter::record_oid(const Kesh::Oid& oid) {
  prop_value_type(FVT_OID);
  put_oid(oid);
  list_continuation();
}

void FetchPropsIter::record_int(int32_t value) {
  prop_value_type(FVT_INT);
  put_int(value);
  list_continuation();
}

void FetchPropsIter::record_bool(bool value) {
  prop_value_type(FVT_BOOL);
  put_bool(value);
  list_continuation();
}

// The text is formed before the first write, so an exception from the conversion leaves no item
// code without its payload in the stream.
void FetchPropsIter::record_time_value(int64_t seconds) {
  const Kesh::UString text = Kesh::DavTime(seconds).to_string(Kesh::DavTime::ISO8601);
  prop_value_type(FVT_DATE_TIME);
  put_ustring(text);
  list_continuation();
}

// Shares the code 100010 with the property names but has no boolean after it: the value-type code
// follows at once.
void FetchPropsIter::record_property_type(int32_t value_type) {
  prop_value_type(FVT_PROPERTY_NAME);
  prop_value_type(value_type);
  list_continuation();
}

void FetchPropsIter::record_int64(int64_t value) {
  prop_value_type(FVT_INT64);
  if (!xdr_hyper(stream_, &value)) PropertyValueMarshallingException::raise();
  list_continuation();
}

// As with the dates, the document is turned into text before the item code is written, so a
// failure there leaves no partial item.
void FetchPropsIter::record_xml(const Kesh::XmlDoc& document) {
  const Kesh::UString text = document.str();
  prop_value_type(FVT_XML);
  put_ustring(text);
  list_continuation();
}

void FetchPropsIter::record_range(uint32_t first, uint32_t second) {
  prop_value_type(FVT_RANGE);
  if (!xdr_u_int(stream_, &first) || !xdr_u_int(stream_, &second)) PropertyValueMarshallingException::raise();
  list_continuation();
}

}  // namespace TavRpc
