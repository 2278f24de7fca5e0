// The record's fields as dynamic properties: their values in the shape of their types, and their meta
// properties.
#include "server/tav/zrrpc/props/records/record_props.h"

#include "server/tav/zrrpc/command_line.h"
#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/props/fetch_prop_responses.h"
#include "server/tav/zrrpc/props/schema/field_definition_props.h"
#include "server/tav/zrrpc/props/field_type_value_tag.h"
#include "server/tav/zrrpc/props/schema_prop_writers.h"
#include "server/tav/zrrpc/props/value_conversions.h"
#include "server/tav/zrrpc/records/record_state_item.h"
#include "server/tav/zrrpc/server_diagnostics.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/xmltag.h"
#include "platform/zrstore/zr_types.h"

namespace ZrRpc {

namespace {

using T = Kesh::XmlTag;

// Message numbers in zrrpc_catalogue: the first takes the offending text as its arguments, the
// second a detail text that may be empty.
constexpr int kMsgNotAnInteger = 148;
constexpr int kMsgInternalError = 65;
constexpr int kRefRecordType = 31;
constexpr int kRefAttachmentFolder = 44;
// The element kind announced when a list of record references is started.
constexpr int kElementRecordSelector = 33;

// The tag MPN:type writes for a field type (1 to 14).
int meta_type_tag(int field_type) {
  // Types that share a tag share a case: a single reference is a resource, while reference lists
  // and attachment lists are resource lists. A type without a case raises an internal error, so a
  // new field type must be added here.
  switch (field_type) {
    case zr_field_type::kInt:
    case zr_field_type::kDbId: return T::MPT_INTEGER;
    case zr_field_type::kDateTime: return T::MPT_DATE_TIME;
    case zr_field_type::kReference: return T::MPT_RESOURCE;
    case zr_field_type::kReferenceList:
    case zr_field_type::kAttachmentList: return T::MPT_RESOURCE_LIST;
    case zr_field_type::kJournal: return T::MPT_OBJECT;
    case zr_field_type::kFloat: return T::MPT_FLOAT;
    case zr_field_type::kShortString:
    case zr_field_type::kMultilineString:
    case zr_field_type::kId:
    case zr_field_type::kState:
    case zr_field_type::kStateType:
    case zr_field_type::kRecordType: return T::MPT_STRING;
    default: raise_internal_error(utext("Unknown field value type"), nullptr);
  }
}

// dbid fields are long in MPN:type, integers when empty.
int meta_type_tag_of(int field_type) {
  return field_type == zr_field_type::kDbId ? T::MPT_LONG : meta_type_tag(field_type);
}

// Only these six ASCII characters count as blanks; other Unicode spaces stay part of the text.
bool is_blank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

// The bounds of the text without its leading and trailing blanks.
void trimmed_bounds(const std::u16string& text, size_t& start, size_t& end) {
  // The bounds are half open: " ab " gives start 1 and end 3. For a text of blanks alone the first
  // loop runs to the end, and the second stops at once with start equal to end, which reads as an
  // empty text.
  start = 0;
  end = text.size();
  while (start < end && is_blank(text[start])) {
    ++start;
  }
  while (end > start && is_blank(text[end - 1])) {
    --end;
  }
}

// Leaves its argument alone and returns a copy: for " ab " that is two units from position 1.
std::u16string trimmed(const std::u16string& text) {
  size_t start = 0;
  size_t end = 0;
  trimmed_bounds(text, start, end);
  return text.substr(start, end - start);
}

// Trims the text where it stands (most values have nothing to trim).
void trim(std::u16string& text) {
  size_t start = 0;
  size_t end = 0;
  trimmed_bounds(text, start, end);
  // The tail has to go first, because both bounds count from the original start of the text. With
  // " ab ", erase(3) leaves " ab" and erase(0, 1) then leaves "ab"; the other way round, end would
  // point one unit too far.
  text.erase(end);
  text.erase(0, start);
}

// Each line "<entry number>\t<date-time>\t<text>" becomes "<date-time in the reply form>\t<text>"; a line
// without two tabs is copied as it is.
std::u16string convert_journal(const std::u16string& journal) {
  // Trimming first takes off blank lines at both ends, so the last entry ends with the text and
  // not with a line break.
  const std::u16string text = trimmed(journal);
  std::u16string result;
  size_t p = 0;
  while (p < text.size()) {
    // e is the last unit of the line, its line break included. Without a further line break it is
    // the last unit of the text, so the same length, e - p + 1, fits both cases.
    size_t e = text.find(u'\n', p);
    if (e == std::u16string::npos) {
      e = text.size() - 1;
    }
    const size_t first_tab = text.find(u'\t', p);
    const size_t second_tab = first_tab == std::u16string::npos ? first_tab : text.find(u'\t', first_tab + 1);
    // The tab searches do not stop at the line's end, so a second tab beyond e belongs to a later
    // line, and this line is copied unchanged.
    if (first_tab == std::u16string::npos || second_tab == std::u16string::npos || second_tab > e) {
      result += text.substr(p, e - p + 1);
    } else {
      AdDateTime time;
      // For "7", tab, "2020-01-02 03:04:05", tab, "Done", the tabs are at 1 and 21, so the 19
      // units from position 2 are parsed as the time. The entry number before the first tab is
      // dropped.
      time.ParseDateTime(text.substr(first_tab + 1, second_tab - first_tab - 1), 0);
      result += time.FormatGMT("%Y-%m-%dT%H:%M:%SZ");
      // Copies from the second tab to the line's end, so the tab and the line break are kept from
      // the original.
      result += text.substr(second_tab, e - second_tab + 1);
    }
    p = e + 1;
  }
  return result;
}

// Serves the current and the original value alike. A status outside the three known ones makes the
// property unavailable instead of raising an error.
void write_status(FetchPropResponses& responses, int status) {
  switch (status) {
    case AdFieldInfo::kNoValue: responses.record_enum(T::CTG_HAS_NO_VALUE); break;
    case AdFieldInfo::kHasValue: responses.record_enum(T::CTG_HAS_VALUE); break;
    case AdFieldInfo::kValueNotAvailable: responses.record_enum(T::CTG_VALUE_NOT_AVAILABLE); break;
    default: responses.unavailable_property(); break;
  }
}

}  // namespace

void RecordProps::fetch_field_value(FetchPropResponses& responses, int prop_id,
                                    const std::u16string& field_name, const AdFieldInfoPtr& value) {
  const int type = value->GetType();
  ZRRPC_TRACE(1, "RecordProps fetch: (prop:%d :: dyn_prop:%s :: field_type:%d)", prop_id,
              om_utf8(field_name).c_str(), type);
  // Attachment lists skip this test because their answer is a reference to the folder, which does
  // not depend on the field having a value.
  if (type != zr_field_type::kAttachmentList && value->GetValueStatus() == AdFieldInfo::kNoValue) {
    responses.record_empty(field_type_value_tag(type));
    return;
  }
  std::u16string text;
  static const std::vector<std::u16string> kNoValues;
  // The list is read for reference lists only; the other types see an empty static list.
  const std::vector<std::u16string>& values =
      type == zr_field_type::kReferenceList ? value->GetValueAsList() : kNoValues;
  if (type == zr_field_type::kReferenceList) {
    if (values.empty()) {
      responses.record_empty(field_type_value_tag(type));
      return;
    }
  } else if (type != zr_field_type::kAttachmentList) {
    text = value->GetValue();
    // Multi-line text keeps its outer blanks. A text of two spaces is therefore written as it is
    // for a multi-line field, but counts as empty for a short string.
    if (type != zr_field_type::kMultilineString) {
      trim(text);
    }
    if (text.empty()) {
      responses.record_empty(field_type_value_tag(type));
      return;
    }
  }
  const AdEntityPtr& record = *entity_;
  switch (type) {
    case zr_field_type::kShortString:
    case zr_field_type::kMultilineString:
    case zr_field_type::kId:
    case zr_field_type::kState:
    case zr_field_type::kStateType:
    case zr_field_type::kFloat: responses.record_om_ustring(text); return;
    case zr_field_type::kInt: {
      int32_t number = 0;
      // A text that does not parse becomes an error of this one property, so the other properties
      // of the request can still be answered. The message gets the offending text for both of its
      // arguments.
      if (parse_int(om_utf8(text).c_str(), number)) {
        responses.record_int(number);
      } else {
        const Kesh::UString shown = from_om_text(text);
        responses.property_error(Kesh::TAVException(
            REASON_BAD_REQUEST, Kesh::UMessage(zrrpc_catalogue, kMsgNotAnInteger, shown, shown), nullptr,
            nullptr, Kesh::TAVException::TAV_LOG_INFO));
      }
      return;
    }
    case zr_field_type::kDateTime: responses.record_om_time_value(text); return;
    case zr_field_type::kReference:
    case zr_field_type::kReferenceList: {
      ZRSmartPtr<ZREntityDef> target =
          login_session()->session()->GetEntityDef(record->GetFieldReferencedEntityDefName(field_name));
      const std::u16string& target_name = target->GetName();
      const long target_id = target->GetReal()->GetDbId();
      const std::vector<std::u16string> ids = record->GetRefFieldDbIds(field_name);
      static const std::u16string kNoId = u"0";
      if (type == zr_field_type::kReference) {
        // The reference carries the record's name and, when exactly one id is known, its dbid;
        // with none or several the id is "0", because it would not be clear which one belongs to
        // the name.
        responses.record_om_record_name_selector(target_name, text, target_id,
                                                 ids.size() == 1 ? ids[0] : kNoId);
        return;
      }
      // Names and ids are paired by position, which holds only when there are equally many. With
      // three names and two ids, all three references get the id "0" rather than a wrong one.
      const bool use_ids = ids.size() == values.size();
      responses.start_list_property_values(kElementRecordSelector);
      for (size_t i = 0; i < values.size(); ++i) {
        responses.record_om_record_name_selector(target_name, values[i], target_id, use_ids ? ids[i] : kNoId);
      }
      responses.end_list_property_values();
      return;
    }
    case zr_field_type::kAttachmentList: {
      const AdFieldDef* field = record_type()->LookupFieldDef(field_name);
      // The folder is named by three ids: the record type, the record and the field. The field's
      // id is 0 if the type does not know the name.
      responses.record_resource(kRefAttachmentFolder, record_type()->GetDbId(), record->GetDbId(),
                                field != nullptr ? field->GetDbId() : 0, 0);
      return;
    }
    case zr_field_type::kJournal: responses.record_om_ustring(convert_journal(text)); return;
    case zr_field_type::kDbId: {
      bool ok = false;
      const unsigned long number = to_ulong(from_om_text(text), ok);
      if (ok) {
        responses.record_int(static_cast<int>(number));
      } else {
        responses.property_error(
            ZRInternalErrorException(Kesh::UMessage(zrrpc_catalogue, kMsgInternalError, utext(""))));
      }
      return;
    }
    case zr_field_type::kRecordType: {
      // The field's text is the name of a record type or a family; a name that matches neither
      // gives an empty resource.
      const AdEntityDef* named = LookupEntityDefOrFamily(login_session()->ad_session(), text);
      if (named == nullptr) {
        responses.record_empty(T::MPT_RESOURCE);
      } else {
        responses.record_resource(kRefRecordType, named->GetDbId(), 0, 0, 0);
      }
      return;
    }
    default: raise_internal_error(utext("Unknown field value type"), nullptr);
  }
}

void RecordProps::fetch_dynamic_prop(FetchPropResponses& responses, int prop_id, int meta_id) {
  // Several meta properties of one field usually come in a row, so the definition and the value
  // are looked up once and kept until another property id is asked for. The null test repeats the
  // look-up after a failure, so an unknown field is answered as unsupported each time and does not
  // reach the code below with a null definition.
  if (cached_prop_id_ != prop_id || field_def_ == nullptr) {
    cached_prop_id_ = prop_id;
    om_assign(field_name_, dynamic_prop_name(prop_id));
    field_def_ = record_type()->LookupFieldDef(field_name_);
    if (field_def_ == nullptr) {
      responses.unsupported_property();
      return;
    }
    // Read once per cached field: the value, status, message and change flags below all come from
    // this one object.
    field_info_ = (*entity_)->GetFieldValue(field_name_);
  }
  const AdEntityPtr& record = *entity_;
  const bool editable = record->IsEditable();
  switch (meta_id) {
    case T::MPN_BEHAVIOR_CHANGED_THIS_ACTION:
    case T::MPN_BEHAVIOR_CHANGED_THIS_SET_VALUE:
      // The requiredness changes are kept by the state item, so a provider made over a stored
      // record answers with an "Illegal State" error.
      if (state_item_ == nullptr) {
        responses.property_error(ZRInternalErrorException(
            Kesh::UMessage(zrrpc_catalogue, kMsgInternalError, utext("Illegal State"))));
      } else if (meta_id == T::MPN_BEHAVIOR_CHANGED_THIS_ACTION) {
        responses.record_bool(state_item_->reported_requiredness_changed(from_om_text(field_name_)));
      } else {
        responses.record_bool(state_item_->requiredness_changed(from_om_text(field_name_)));
      }
      return;
    case T::MPN_BEHAVIOR_CHANGED_THIS_GROUP: responses.unsupported_property(); return;
    case T::MPN_CHOICE_LIST: {
      // The tests go from the record to the field: a record not being edited makes the list
      // unavailable, a field with choice type 0 does not support it, and a field that has choices
      // but none at present gives an empty list.
      if (!editable) {
        responses.unavailable_property();
        return;
      }
      if (record->GetFieldChoiceType(field_name_) == 0) {
        responses.unsupported_property();
        return;
      }
      const std::vector<std::u16string> choices = record->GetFieldChoiceList(field_name_);
      if (choices.empty()) {
        responses.record_empty(T::MPT_STRING_LIST);
        return;
      }
      responses.start_list_property_values(100001);
      for (const std::u16string& choice : choices) {
        // Date choices are converted from the object model's form to the ISO form; choices of
        // other types are written as they are.
        if (field_info_->GetType() == zr_field_type::kDateTime) {
          responses.record_cstring(core_to_iso_datetime(from_om_text(choice), false));
        } else {
          responses.record_cstring(from_om_text(choice));
        }
      }
      responses.end_list_property_values();
      return;
    }
    case T::MPN_ERROR_TEXT:
      if (!editable) {
        responses.unavailable_property();
      } else if (field_info_->GetMessageText().empty()) {
        responses.record_empty(T::MPT_STRING);
      } else {
        responses.record_cstring(from_om_text(field_info_->GetMessageText()));
      }
      return;
    case T::MPN_FIELD_DEFINITION:
      // The record type is taken from the field definition itself and not from the record.
      responses.record_resource(34, field_def_->GetEntityDef()->GetDbId(), field_def_->GetDbId(), 0, 0);
      return;
    case T::MPN_FIELD_DEFINITION_DBID: responses.record_int(field_def_->GetDbId()); return;
    // This comes from the field's definition, while MPN_TYPE below goes by the type of the value
    // that was read.
    case T::MPN_FIELD_TYPE: responses.record_enum(field_value_type_tag(field_def_->GetFieldType())); return;
    case T::MPN_ORIGINAL_VALUE:
      if (!editable) {
        responses.unavailable_property();
      } else {
        // The original value goes through the same writer as the current one, so both follow the
        // same rules for blanks, empty values and shapes.
        fetch_field_value(responses, prop_id, field_name_, record->GetFieldOriginalValue(field_name_));
      }
      return;
    case T::MPN_ORIGINAL_VALUE_STATUS:
      if (!editable) {
        responses.unavailable_property();
      } else {
        write_status(responses, record->GetFieldOriginalValue(field_name_)->GetValueStatus());
      }
      return;
    case T::MPN_RECORD:
      responses.record_resource(32, record_type()->GetDbId(), record->GetDbId(), 0, 0);
      return;
    case T::MPN_REQUIREDNESS:
      // Asked of the record at each request and not taken from the cached value. Every case
      // returns or raises, so control does not run on into MPN_TYPE.
      switch (record->GetFieldRequiredness(field_name_)) {
        case zr_requiredness::kMandatory: responses.record_enum(T::CTG_MANDATORY); return;
        case zr_requiredness::kOptional: responses.record_enum(T::CTG_OPTIONAL); return;
        case zr_requiredness::kReadOnly: responses.record_enum(T::CTG_READONLY); return;
        default: raise_internal_error(utext("Unknown requiredness"), nullptr);
      }
    case T::MPN_TYPE: responses.record_enum(meta_type_tag_of(field_info_->GetType())); return;
    case T::MPN_VALIDATION_STATUS:
      switch (field_info_->GetValidationStatus()) {
        case AdFieldInfo::kValid: responses.record_enum(T::CTG_VALID_VALUE); return;
        case AdFieldInfo::kInvalid: responses.record_enum(T::CTG_INVALID_VALUE); return;
        case AdFieldInfo::kNeedsValidation: responses.record_enum(T::CTG_NEEDS_VALIDATION); return;
        default: responses.unavailable_property(); return;
      }
    case T::MPN_VALIDITY_CHANGED_THIS_ACTION:
    case T::MPN_VALIDITY_CHANGED_THIS_GROUP:
      if (!editable) {
        responses.unavailable_property();
      } else {
        responses.record_bool(meta_id == T::MPN_VALIDITY_CHANGED_THIS_ACTION
                                  ? field_info_->ValidityChangedThisAction() != 0
                                  : field_info_->ValidityChangedThisGroup() != 0);
      }
      return;
    case T::MPN_VALIDITY_CHANGED_THIS_SET_VALUE:
    case T::MPN_VALUE_CHANGED_THIS_ACTION:
    case T::MPN_VALUE_CHANGED_THIS_GROUP:
    case T::MPN_VALUE_CHANGED_THIS_SET_VALUE: {
      // For these four a record not being edited answers "unsupported", where the two cases above
      // answer "unavailable"; a client can tell the two apart.
      if (!editable) {
        responses.unsupported_property();
        return;
      }
      int flag = 0;
      switch (meta_id) {
        case T::MPN_VALIDITY_CHANGED_THIS_SET_VALUE: flag = field_info_->ValidityChangedThisSetValue(); break;
        case T::MPN_VALUE_CHANGED_THIS_ACTION: flag = field_info_->ValueChangedThisAction(); break;
        case T::MPN_VALUE_CHANGED_THIS_GROUP: flag = field_info_->ValueChangedThisGroup(); break;
        // The default is MPN_VALUE_CHANGED_THIS_SET_VALUE, the one id left of the four that lead
        // here. An id added to the outer labels needs its own case, or it would silently get this
        // flag.
        default: flag = field_info_->ValueChangedThisSetValue(); break;
      }
      responses.record_bool(flag != 0);
      return;
    }
    // Passes the cached value, so asking for MPN_VALUE gives the same shape as fetching the field
    // itself.
    case T::MPN_VALUE: fetch_field_value(responses, prop_id, field_name_, field_info_); return;
    case T::MPN_VALUE_STATUS: write_status(responses, field_info_->GetValueStatus()); return;
    default: PropsResource::fetch_prop_meta(responses, prop_id, meta_id); return;
  }
}

}  // namespace ZrRpc
