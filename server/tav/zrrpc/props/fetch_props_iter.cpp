/*
 * Encodes the reply to a property fetch: for each requested property it writes a word 1 and lets
 * the provider write the value through the writers below, and a word 0 ends the sequence. The
 * provider calls back into this object, so the stream and the list depth are shared state that xdr
 * sets up before the first fetch; no writer may run earlier. A value starts with its type item
 * and, inside a list, is followed by TRUE. Writers raise an error when the stream refuses data,
 * and xdr turns exceptions into an error item for that property or into the end of the reply.
 */
#include "server/tav/zrrpc/props/fetch_props_iter.h"

#include "server/tav/common/text_xdr.h"
#include "server/tav/zrrpc/exception_encoder.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/props/dynamic_prop_table.h"
#include "server/tav/zrrpc/props/property_value_marshalling_exception.h"
#include "server/tav/zrrpc/props/props_resource.h"
#include "server/tav/zrrpc/props/requested_prop.h"
#include "server/tav/zrrpc/props/value_conversions.h"
#include "server/tav/zrrpc/server_diagnostics.h"
#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/xdr_object.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <algorithm>
#include <cstdio>

#include "lib/keshxml/xml_doc.h"
#include "lib/pellutil/dav_time.h"
#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/utf16_to_utf8.h"

namespace ZrRpc {

namespace {

// Trace level of the value writers, except record_xml, which uses 4. It also picks the path in
// record_om_record_name_selector, so changing it changes when that method builds server strings.
constexpr int kWriterTraceLevel = 3;

// Resource kind codes and how many ids follow each.
int resource_id_count(int kind) {
  switch (kind) {
    case 27:
    case 31:
    case 35:
    case 36:
    case 37:
    case 38:
    case 42:
    case 49:
    case 50:
    case 51: return 1;
    case 32:
    case 34:
    case 39:
    case 40:
    case 41: return 2;
    case 44: return 3;
    case 43:
    case 54: return 4;
    default: return 0;
  }
}

const char* tf(bool value) { return value ? "T" : "F"; }

}  // namespace

FetchPropsIter::FetchPropsIter(PropsResource* provider, const std::vector<RequestedProp>* requested)
    : PropsOpIter(provider), requested_(requested), list_depth_(0) {}

FetchPropsIter::~FetchPropsIter() = default;

FetchPropsIter* make_fetch_props_iter(PropsResource* provider, const std::vector<RequestedProp>* requested) {
  return new FetchPropsIter(provider, requested);
}

// Two properties give 1, value, 1, value, 0, and an empty or null request gives the single word 0.
// The result is 1 once the closing word or a complete fatal error item is written; it is 0 when
// the stream refuses data or the operation is a decode.
bool_t FetchPropsIter::xdr(XDR* xdrs) {
  if (xdrs->x_op == XDR_FREE) {
    return 1;
  }
  if (xdrs->x_op != XDR_ENCODE) {
    return 0;
  }
  stream_ = xdrs;
  size_t count = requested_ != nullptr ? requested_->size() : 0;
  more_ = count != 0;
  // The depth is cleared here and not between properties, so a provider has to close each list it
  // opens, or the values of the next property would get list markers too.
  list_depth_ = 0;
  ZRRPC_TRACE(1, "FetchPropsIter::xdr Start: (%s)", provider_ ? provider_->describe().c_str() : "NULL");
  size_t next = 0;
  for (;;) {
    std::int32_t more_word = more_ ? 1 : 0;
    if (!XDR_PUTLONG(xdrs, &more_word)) {
      return 0;
    }
    if (!more_) {
      return 1;
    }
    --count;
    // Settled before the fetch, so that the word written on the next pass tells whether another
    // entry follows.
    more_ = count != 0;
    const RequestedProp& entry = (*requested_)[next++];
    // Declared outside the try block so that the handlers can trace which nested id failed; it
    // stays 0 for a plain fetch.
    int meta = 0;
    try {
      // With nested ids, those are fetched instead of the property's own value, and their values
      // follow one another under the single word already written. A failure in one skips the
      // nested ids after it.
      if (!entry.nested.empty()) {
        for (int nested : entry.nested) {
          meta = nested;
          ZRRPC_TRACE(1, "FetchPropsIter::xdr FetchMeta: (prop:%d :: meta:%d)", entry.id, meta);
          perform_fetch_prop_meta(provider_.get(), entry.id, meta);
          ZRRPC_TRACE(4, "%s", "FetchPropsIter::xdr Completed");
        }
      } else {
        ZRRPC_TRACE(1, "FetchPropsIter::xdr Fetching: (prop:%d)", entry.id);
        perform_fetch_prop(provider_.get(), entry.id);
        ZRRPC_TRACE(4, "%s", "FetchPropsIter::xdr Completed");
      }
    } catch (const PropertyValueMarshallingException& e) {
      // This handler has to come before the one for Kesh::TAVException, which would otherwise take
      // these exceptions as well. Without a text the reply simply fails; with one, a fatal error
      // item is the last thing written and no closing 0 word follows.
      trace_entry_failure(entry.id, meta, e);
      const Kesh::UString text = e.msg();
      return text.empty() ? 0 : fatal_property_error(text);
    } catch (const Kesh::TAVException& e) {
      trace_entry_failure(entry.id, meta, e);
      // An ordinary failure costs only this property, and the loop goes on with the next entry.
      // Writing the error can itself raise, from the list marker or from closing the lists, and
      // the handlers of the outer try do not cover code inside a handler, so this needs a try
      // block of its own.
      try {
        if (!property_error(e)) {
          return 0;
        }
        // Every list the failed property opened is closed, however deep it got, so that the client's
        // reader is back at the level of the entries.
        while (list_depth_ > 0) {
          // Each call lowers the depth by one or raises, so the loop ends; a depth of 2 gives two
          // list-end items.
          end_list_property_values();
        }
      } catch (const PropertyValueMarshallingException&) {
        return 0;
      }
    }
  }
}

void FetchPropsIter::trace_entry_failure(int id, int meta, const Kesh::TAVException& exception) {
  // Only ids from DynamicPropTable::FIRST_ID up have a name to look up; for lower ids, or without
  // a provider, the dyn part stays empty.
  const std::string dynamic =
      id >= DynamicPropTable::FIRST_ID && provider_ ? utf8_text(provider_->dynamic_prop_name(id)) : "";
  std::string text =
      "(prop:" + std::to_string(id) + " :: meta:" + std::to_string(meta) + " :: dyn:" + dynamic + ")";
  trace_exception_with_message("FetchPropsIter::xdr", text.c_str(), exception);
}

// Runs inside a handler of xdr, where a raised exception would leave xdr altogether. It therefore
// uses xdr_enum and returns the failure, where put_enum would raise.
bool FetchPropsIter::fatal_property_error(const Kesh::UString& text) {
  trace_exception_text("fatal_property_error", utf8_text(text).c_str());
  more_ = false;
  enum_t code = FVT_FATAL_ERROR;
  if (!xdr_enum(stream_, &code)) {
    return false;
  }
  ZRImplementationErrorException error(text);
  return xdr_exception(stream_, &error);
}

// ---- stream writes

// The stream only ever encodes here, so each word goes to it directly: the same four bytes xdr_enum,
// xdr_int, xdr_u_int and xdr_bool put.
void FetchPropsIter::put_word(std::int32_t word) {
  if (!XDR_PUTLONG(stream_, &word)) {
    // Raising here spares the writers a check after each item: the first refused word abandons the
    // rest of the value.
    raise_marshalling_error();
  }
}

void FetchPropsIter::put_enum(int value) { put_word(value); }

void FetchPropsIter::put_int(int value) { put_word(value); }

// The cast keeps the 32 bits, so 4294967295 goes out as four bytes of 0xFF.
void FetchPropsIter::put_u_int(unsigned value) { put_word(static_cast<std::int32_t>(value)); }

void FetchPropsIter::put_bool(bool value) { put_word(value ? 1 : 0); }

void FetchPropsIter::put_string(const Kesh::UString& value) { put_units(value.data(), value.length()); }

void FetchPropsIter::put_units(const char16_t* units, size_t count) {
  if (!TavCommon::xdr_put_utf16(stream_, units, count)) {
    raise_marshalling_error();
  }
}

// Ends at the first zero unit: the units a, b, zero, c go out as the string ab. put_units instead
// passes on the full count it is given.
void FetchPropsIter::put_om_units(const std::u16string& text) {
  if (!TavCommon::xdr_put_utf16_before_zero(stream_, text.data(), text.size())) {
    raise_marshalling_error();
  }
}

void FetchPropsIter::prop_value_type(int type) {
  ZRRPC_TRACE(4, "FetchPropsIter::prop_value_type: (type:%d)", type);
  put_enum(type);
}

// Called once a value is completely written; outside a list it writes nothing. A list of two ints
// reads: list start, element type, TRUE, int item, TRUE, int item, TRUE, list end. Each TRUE thus
// stands before either another item or the list end.
void FetchPropsIter::mark_list_item() {
  if (list_depth_ > 0) {
    put_bool(true);
  }
}

void FetchPropsIter::record_string_entry(int trace_level, const char* writer, int value_type,
                                         const Kesh::UString& text) {
  record_units_entry(trace_level, writer, value_type, text.data(), text.length());
}

// Taking units and a count lets a caller pass a stack buffer, as record_om_time_value does,
// without making a server string first.
void FetchPropsIter::record_units_entry(int trace_level, const char* writer, int value_type,
                                        const char16_t* units, size_t count) {
  ZRRPC_TRACE(trace_level, "FetchPropsIter::%s: (val:%s)", writer,
              Kesh::utf16_to_utf8_string(units, count).c_str());
  prop_value_type(value_type);
  put_units(units, count);
  mark_list_item();
}

// Writes the object-model units straight to the stream, where the base class's default makes a
// server string first. Both ways have to give the client the same item, so the type is the one
// record_ustring and record_cstring use.
void FetchPropsIter::record_om_entry(const char* writer, const std::u16string& value) {
  ZRRPC_TRACE(kWriterTraceLevel, "FetchPropsIter::%s: (val:%s)", writer,
              Kesh::utf16_to_utf8_string(value.data(), om_length(value)).c_str());
  prop_value_type(FVT_STRING);
  put_om_units(value);
  mark_list_item();
}

void FetchPropsIter::record_enum_entry(const char* writer, const char* label, int value_type, int value) {
  ZRRPC_TRACE(kWriterTraceLevel, "FetchPropsIter::%s: (%s:%d)", writer, label, value);
  prop_value_type(value_type);
  put_enum(value);
  mark_list_item();
}

// Puts the kind and as many ids as it calls for, dropping the others: kind 44 with ids 1, 2, 3, 4
// writes 44, 1, 2, 3. No list marker is written here, because a caller may still add fields to the
// same value.
void FetchPropsIter::record_resource_ids(int kind, int first_id, int second_id, int folder_id,
                                         int attachment_id) {
  prop_value_type(kind);
  const unsigned ids[4] = {static_cast<unsigned>(first_id), static_cast<unsigned>(second_id),
                           static_cast<unsigned>(folder_id), static_cast<unsigned>(attachment_id)};
  const int count = resource_id_count(kind);
  for (int i = 0; i < count; ++i) {
    put_u_int(ids[i]);
  }
}

// ---- writers

void FetchPropsIter::record_empty(int value_type) {
  record_enum_entry("record_empty", "type", FVT_EMPTY, value_type);
}

void FetchPropsIter::start_list_property_values(int element_type) {
  ZRRPC_TRACE(kWriterTraceLevel, "FetchPropsIter::start_list_property_values: (type:%d)", element_type);
  prop_value_type(FVT_LIST_START);
  put_enum(element_type);
  // Raised before the marker call, so that TRUE is written for an outermost list too. An empty
  // list is therefore list start, element type, TRUE, list end.
  ++list_depth_;
  mark_list_item();
}

void FetchPropsIter::end_list_property_values() {
  ZRRPC_TRACE(kWriterTraceLevel, "%s", "FetchPropsIter::end_list_property_values");
  prop_value_type(FVT_LIST_END);
  // Lowered after the end item is out, so the depth counts the lists whose end is still to be
  // written, which is what the closing loop in xdr relies on.
  --list_depth_;
}

void FetchPropsIter::unavailable_property() {
  ZRRPC_TRACE(kWriterTraceLevel, "%s", "FetchPropsIter::unavailable_property:");
  prop_value_type(FVT_UNAVAILABLE);
  mark_list_item();
}

void FetchPropsIter::unsupported_property() {
  ZRRPC_TRACE(kWriterTraceLevel, "%s", "FetchPropsIter::unsupported_property:");
  prop_value_type(FVT_UNSUPPORTED);
  mark_list_item();
}

void FetchPropsIter::record_ustring(const Kesh::UString& value) {
  record_string_entry(kWriterTraceLevel, "record_ustring", FVT_STRING, value);
}

void FetchPropsIter::record_enum(int tag_id) { record_enum_entry("record_enum", "val", FVT_ENUM, tag_id); }

void FetchPropsIter::record_property_name(const Kesh::UString& name) {
  ZRRPC_TRACE(kWriterTraceLevel, "FetchPropsIter::record_property_name: (val:%s)", utf8_text(name).c_str());
  prop_value_type(FVT_PROPERTY_NAME);
  // The boolean tells the reader which form follows: FALSE for a name as text, TRUE for an id, as
  // the overload below writes it.
  put_bool(false);
  put_string(name);
  mark_list_item();
}

void FetchPropsIter::record_property_name(int id) {
  ZRRPC_TRACE(kWriterTraceLevel, "FetchPropsIter::record_property_name: (val:%d)", id);
  prop_value_type(FVT_PROPERTY_NAME);
  put_bool(true);
  put_enum(id);
  mark_list_item();
}

void FetchPropsIter::record_oid(const Kesh::Oid& oid) {
  ZRRPC_TRACE(kWriterTraceLevel, "FetchPropsIter::record_oid: (val:%s)", oid.dense_std_str().c_str());
  prop_value_type(FVT_OID);
  // The words go out in array order with no count ahead of them, so the reader has to know how
  // many make up an oid.
  for (uint32_t word : oid.bits().word) {
    put_int(static_cast<int>(word));
  }
  mark_list_item();
}

void FetchPropsIter::record_int(int value) {
  ZRRPC_TRACE(kWriterTraceLevel, "FetchPropsIter::record_int: (val:%d)", value);
  prop_value_type(FVT_INT);
  put_int(value);
  mark_list_item();
}

void FetchPropsIter::record_bool(bool value) {
  ZRRPC_TRACE(kWriterTraceLevel, "FetchPropsIter::record_bool: (val:%s)", tf(value));
  prop_value_type(FVT_BOOL);
  put_bool(value);
  mark_list_item();
}

void FetchPropsIter::record_time_value(const Kesh::UString& core_time) {
  const Kesh::UString text = core_to_iso_datetime(core_time, false);
  record_string_entry(kWriterTraceLevel, "record_time_value", FVT_DATE_TIME, text);
}

// Seconds are turned into ISO 8601 text first, so both overloads reach the client as a string item
// under FVT_DATE_TIME.
void FetchPropsIter::record_time_value(std::int64_t seconds) {
  const Kesh::UString text = Kesh::DavTime(seconds).to_string(Kesh::DavTime::ISO8601);
  record_string_entry(kWriterTraceLevel, "record_time_value", FVT_DATE_TIME, text);
}

void FetchPropsIter::record_property_type(int value_type) {
  record_enum_entry("record_property_type", "type", FVT_PROPERTY_NAME, value_type);
}

void FetchPropsIter::record_int64(std::int64_t value) {
  ZRRPC_TRACE(kWriterTraceLevel, "FetchPropsIter::record_int64: (type:%u)", static_cast<unsigned>(value));
  prop_value_type(FVT_INT64);
  // The high word goes first: 4294967298, which is 2 to the power of 32 plus 2, is written as 1
  // and then 2. The unsigned casts make the shift fill with zeros, and a value of -1 gives two
  // words with all bits set.
  put_int(static_cast<int>(static_cast<uint64_t>(value) >> 32));
  put_int(static_cast<int>(static_cast<uint64_t>(value) & 0xFFFFFFFFu));
  mark_list_item();
}

void FetchPropsIter::record_xml(const Kesh::XmlDoc& document) {
  const Kesh::UString text = document.str();
  record_string_entry(4, "record_xml", FVT_XML, text);
}

void FetchPropsIter::record_cstring(const Kesh::UString& value) {
  record_string_entry(kWriterTraceLevel, "record_cstring", FVT_STRING, value);
}

void FetchPropsIter::record_resource_as_cstring(int kind, const Kesh::UString& text) {
  ZRRPC_TRACE(kWriterTraceLevel, "FetchPropsIter::record_resource_as_cstring: (type%d :: res:%s)", kind,
              utf8_text(text).c_str());
  prop_value_type(kind);
  put_string(text);
  mark_list_item();
}

// A refused code or exception is answered with false, but the list marker after them can still
// raise, so a caller has to handle both.
bool FetchPropsIter::property_error(const Kesh::TAVException& exception) {
  trace_exception("property_error", exception);
  enum_t code = FVT_PROPERTY_ERROR;
  if (!xdr_enum(stream_, &code) || !xdr_exception(stream_, &exception)) {
    return false;
  }
  mark_list_item();
  return true;
}

void FetchPropsIter::record_query_obj_name(int type, const Kesh::UString& object) {
  ZRRPC_TRACE(kWriterTraceLevel, "FetchPropsIter::record_query_obj_name: (type:%d :: obj:%s)", type,
              utf8_text(object).c_str());
  prop_value_type(type);
  put_string(object);
  mark_list_item();
}

void FetchPropsIter::record_query_obj_binding(int binding_type, const Kesh::UString& leaf, int kind,
                                              int first_id) {
  ZRRPC_TRACE(kWriterTraceLevel,
              "FetchPropsIter::record_query_obj_binding: (btype:%d :: leaf:%s :: ptype:%d :: obj:%d)",
              binding_type, utf8_text(leaf).c_str(), kind, first_id);
  prop_value_type(binding_type);
  put_string(leaf);
  // The caller supplies a single id, so the other places are filled with 0; they reach the stream
  // only for a kind that takes more than one id.
  record_resource_ids(kind, first_id, 0, 0, 0);
  mark_list_item();
}

void FetchPropsIter::record_resource(int kind, int first_id, int second_id, int folder_id,
                                     int attachment_id) {
  ZRRPC_TRACE(
      kWriterTraceLevel,
      "FetchPropsIter::record_resource: (type:%d :: seg1:%d :: seg2:%d :: attach_fol:%d :: attach:%d)", kind,
      first_id, second_id, folder_id, attachment_id);
  record_resource_ids(kind, first_id, second_id, folder_id, attachment_id);
  mark_list_item();
}

void FetchPropsIter::record_record_name_selector(const Kesh::UString& record_type_name,
                                                 const Kesh::UString& record_name,
                                                 const Kesh::UString& record_type_id,
                                                 const Kesh::UString& record_id) {
  ZRRPC_TRACE(kWriterTraceLevel, "FetchPropsIter::record_record_name_selector: (%s :: %s :: %s :: %s)",
              utf8_text(record_type_name).c_str(), utf8_text(record_name).c_str(),
              utf8_text(record_type_id).c_str(), utf8_text(record_id).c_str());
  // All four fields are strings, the record type id included, and their order is part of the
  // format. record_om_record_name_selector writes the same sequence by itself, so a change here
  // has to be made there too.
  prop_value_type(33);
  put_string(record_type_name);
  put_string(record_name);
  put_string(record_type_id);
  put_string(record_id);
  mark_list_item();
}

void FetchPropsIter::record_om_record_name_selector(const std::u16string& record_type_name,
                                                    const std::u16string& record_name, long record_type_id,
                                                    const std::u16string& record_id) {
  if (server_trace_enabled(kWriterTraceLevel)) {
    // The trace shows the server strings; the general writer makes them and writes the same bytes.
    FetchPropResponses::record_om_record_name_selector(record_type_name, record_name, record_type_id,
                                                       record_id);
    return;
  }
  prop_value_type(33);
  put_om_units(record_type_name);
  put_om_units(record_name);
  char16_t type_id[kLongUnits];
  // decimal_units fills the buffer and returns the number of units used. The other argument is
  // only the buffer's address, so the order in which the two are evaluated does not matter.
  put_units(type_id, decimal_units(record_type_id, type_id));
  put_om_units(record_id);
  mark_list_item();
}

void FetchPropsIter::record_query_obj_name(int binding_type, const Kesh::UString& leaf, int kind,
                                           int first_id, int second_id, int folder_id, int attachment_id) {
  ZRRPC_TRACE(kWriterTraceLevel,
              "FetchPropsIter::record_query_obj_name: (btype:%d :: leaf:%s :: rtype:%d :: seg1:%d :: "
              "seg2:%d :: attach_folder:%d :: attach:%d)",
              binding_type, utf8_text(leaf).c_str(), kind, first_id, second_id, folder_id, attachment_id);
  // Binding type, leaf, kind and ids form one value, so a single marker follows them all; one
  // between the parts would put an extra word in the middle of the value.
  prop_value_type(binding_type);
  put_string(leaf);
  record_resource_ids(kind, first_id, second_id, folder_id, attachment_id);
  mark_list_item();
}

void FetchPropsIter::record_attachment_full_binding(int binding_type, const Kesh::UString& leaf,
                                                    int record_type_id, int record_id, int folder_id,
                                                    int attachment_id, const Kesh::UString& record_type_name,
                                                    const Kesh::UString& record_name,
                                                    const Kesh::UString& folder_name,
                                                    const Kesh::UString& attachment_name, int size,
                                                    const Kesh::UString& description) {
  ZRRPC_TRACE(kWriterTraceLevel,
              "FetchPropsIter::record_attachment_full_binding: (btype:%d :: leaf%s :: rectype_id:%d :: "
              "record_id:%d :: attach_fol_id:%d :: attach_id:%d :: rectype_name:%s :: record_name:%s :: "
              "attach_fol_name:%s :: attach_name:%s :: size:%d :: desc:%s)",
              binding_type, utf8_text(leaf).c_str(), record_type_id, record_id, folder_id, attachment_id,
              utf8_text(record_type_name).c_str(), utf8_text(record_name).c_str(),
              utf8_text(folder_name).c_str(), utf8_text(attachment_name).c_str(), size,
              utf8_text(description).c_str());
  // The binding type and leaf come ahead of the same fields record_attachment_full writes, so the
  // attachment's own type item 54 follows the leaf.
  prop_value_type(binding_type);
  put_string(leaf);
  put_attachment_fields(record_type_id, record_id, folder_id, attachment_id, record_type_name, record_name,
                        folder_name, attachment_name, size, description);
  mark_list_item();
}

void FetchPropsIter::record_attachment_full(int record_type_id, int record_id, int folder_id,
                                            int attachment_id, const Kesh::UString& record_type_name,
                                            const Kesh::UString& record_name,
                                            const Kesh::UString& folder_name,
                                            const Kesh::UString& attachment_name, int size,
                                            const Kesh::UString& description) {
  ZRRPC_TRACE(kWriterTraceLevel,
              "FetchPropsIter::record_attachment_full: (rectype_id:%d :: record_id:%d :: attach_fol_id:%d :: "
              "attach_id:%d :: rectype_name:%s :: record_name:%s :: attach_fol_name:%s :: attach_name:%s :: "
              "size:%d :: desc:%s)",
              record_type_id, record_id, folder_id, attachment_id, utf8_text(record_type_name).c_str(),
              utf8_text(record_name).c_str(), utf8_text(folder_name).c_str(),
              utf8_text(attachment_name).c_str(), size, utf8_text(description).c_str());
  put_attachment_fields(record_type_id, record_id, folder_id, attachment_id, record_type_name, record_name,
                        folder_name, attachment_name, size, description);
  mark_list_item();
}

void FetchPropsIter::put_attachment_fields(int record_type_id, int record_id, int folder_id,
                                           int attachment_id, const Kesh::UString& record_type_name,
                                           const Kesh::UString& record_name, const Kesh::UString& folder_name,
                                           const Kesh::UString& attachment_name, int size,
                                           const Kesh::UString& description) {
  // Kind 54 takes all four ids, so none is dropped. The list marker is left to the two callers,
  // which put it after the description, the last field of the value.
  record_resource_ids(54, record_type_id, record_id, folder_id, attachment_id);
  put_string(record_type_name);
  put_string(record_name);
  put_string(folder_name);
  put_string(attachment_name);
  put_int(size);
  put_string(description);
}

void FetchPropsIter::record_activity_selector(const Kesh::UString& selector) {
  ZRRPC_TRACE(kWriterTraceLevel, "FetchPropsIter::record_activity_selector: (act_sel:%s)",
              utf8_text(selector).c_str());
  prop_value_type(45);
  put_string(selector);
  mark_list_item();
}

// Differs from record_om_cstring only in the name it traces; the bytes on the stream are the same.
void FetchPropsIter::record_om_ustring(const std::u16string& value) {
  record_om_entry("record_ustring", value);
}

void FetchPropsIter::record_om_cstring(const std::u16string& value) {
  record_om_entry("record_cstring", value);
}

// Formats into a stack buffer of kIsoDateTimeUnits units and writes only the returned count, so
// the text needs no terminator. The item has the same type and layout as the one from
// record_time_value.
void FetchPropsIter::record_om_time_value(const std::u16string& core_time) {
  char16_t units[kIsoDateTimeUnits];
  const size_t count = core_to_utc_iso_units(core_time, units);
  record_units_entry(kWriterTraceLevel, "record_time_value", FVT_DATE_TIME, units, count);
}

void FetchPropsIter::record_range(unsigned start, unsigned end) {
  ZRRPC_TRACE(kWriterTraceLevel, "FetchPropsIter::record_range: (start:%u :: end:%u)", start, end);
  prop_value_type(FVT_RANGE);
  put_u_int(start);
  put_u_int(end);
  mark_list_item();
}

}  // namespace ZrRpc
