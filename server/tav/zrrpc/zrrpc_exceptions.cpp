/*
 * Defines the exceptions that zrrpc throws and the raise functions that throw them. Each class
 * fixes or accepts a reason code and hands it to Kesh::TAVException with a message, an optional
 * resource and an optional cause. Plain texts are first wrapped in a catalogue entry, while
 * ready-made UMessages pass unchanged. exception_kind tells which exceptions carry fields of their
 * own, and xdr_fields writes such fields to the stream. Classes with fields also define their own
 * assignment, which must copy those fields along with the base.
 */
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include "server/tav/common/text_xdr.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"

namespace ZrRpc {

namespace {

// Shared by all the classes here, since each constructor chain that takes a reason ends in
// ZrRpcException's.
constexpr Kesh::TAVException::tav_log_level_t kLogLevel = Kesh::TAVException::TAV_LOG_INFO;

// Puts the text into the entry's first placeholder: MSG_NOT_FOUND with "x" gives "TXLSV1094E
// Not-found error: x". The index must be that of an entry with one text placeholder.
Kesh::UMessage catalogue_message(int index, const Kesh::UString& text) {
  return Kesh::UMessage(zrrpc_catalogue, index, Kesh::UMessage::Arg(text), Kesh::UMessage::Arg::nil);
}

// Lets narrow literals, such as the names from value_type_name, be used without conversion to
// UString.
Kesh::UMessage catalogue_message(int index, const char* text) {
  return Kesh::UMessage(zrrpc_catalogue, index, Kesh::UMessage::Arg(text), Kesh::UMessage::Arg::nil);
}

}  // namespace

// ZrRpcException

ZrRpcException::ZrRpcException(int reason, const Kesh::UMessage& message, const Kesh::Resource* resource,
                               const Kesh::TAVException* cause)
    : Kesh::TAVException(reason, message, resource, cause, kLogLevel) {}

// Takes over just the TAVException part of `other`: fields that a derived class adds are not
// carried, and the result is of kind KIND_PLAIN.
ZrRpcException::ZrRpcException(const Kesh::TAVException& other) : Kesh::TAVException(other) {}

ZrRpcException::~ZrRpcException() = default;

// Returns a new heap object that the caller has to release. Each class below repeats this with its
// own type, because copying through the base type would cut off fields such as LoginException's
// text_.
ZrRpcException* ZrRpcException::clone() const { return new ZrRpcException(*this); }

// The default for classes without a kind of their own; InvalidFieldsException and LoginException
// answer differently.
ZrRpcException::exception_kind_t ZrRpcException::exception_kind() const { return KIND_PLAIN; }

bool_t ZrRpcException::xdr_fields(XDR* xdrs) const {
  (void)xdrs;
  // There are no extra fields to write, which counts as success; 0 would make the encoding fail.
  return 1;
}

// ZRInternalErrorException

ZRInternalErrorException::ZRInternalErrorException(const Kesh::UString& text, const Kesh::TAVException* cause)
    : ZrRpcException(REASON_INTERNAL_ERROR, catalogue_message(MSG_INTERNAL_ERROR, text), nullptr, cause) {}

// For a caller that needs another reason code while keeping the "Internal Error" wording.
ZRInternalErrorException::ZRInternalErrorException(int reason, const Kesh::UString& text,
                                                   const Kesh::TAVException* cause)
    : ZrRpcException(reason, catalogue_message(MSG_INTERNAL_ERROR, text), nullptr, cause) {}

// The message is used as it stands, without the "Internal Error" entry around it, and no cause is
// recorded.
ZRInternalErrorException::ZRInternalErrorException(const Kesh::UMessage& message)
    : ZrRpcException(REASON_INTERNAL_ERROR, message, nullptr, nullptr) {}

ZRInternalErrorException::ZRInternalErrorException(const ZRInternalErrorException& other) = default;
ZRInternalErrorException::~ZRInternalErrorException() = default;

ZRInternalErrorException* ZRInternalErrorException::clone() const {
  return new ZRInternalErrorException(*this);
}

// ZRImplementationErrorException

ZRImplementationErrorException::ZRImplementationErrorException(const Kesh::UString& text)
    : ZrRpcException(REASON_INTERNAL_ERROR, catalogue_message(MSG_PLAIN_TEXT, text), nullptr, nullptr) {}

ZRImplementationErrorException::ZRImplementationErrorException(const ZRImplementationErrorException& other) =
    default;
ZRImplementationErrorException::~ZRImplementationErrorException() = default;

ZRImplementationErrorException* ZRImplementationErrorException::clone() const {
  return new ZRImplementationErrorException(*this);
}

// ZRNotFoundException

ZRNotFoundException::ZRNotFoundException(const Kesh::Resource* resource, const Kesh::UMessage& message)
    : ZrRpcException(REASON_NOT_FOUND, message, resource, nullptr) {}

// Wraps the text in the not-found entry, unlike the overload that takes a finished message.
ZRNotFoundException::ZRNotFoundException(const Kesh::Resource* resource, const Kesh::UString& text)
    : ZrRpcException(REASON_NOT_FOUND, catalogue_message(MSG_NOT_FOUND, text), resource, nullptr) {}

// Records a cause instead of a resource; no constructor of this class takes both.
ZRNotFoundException::ZRNotFoundException(const Kesh::UMessage& message, const Kesh::TAVException* cause)
    : ZrRpcException(REASON_NOT_FOUND, message, nullptr, cause) {}

ZRNotFoundException::ZRNotFoundException(const Kesh::UString& text)
    : ZrRpcException(REASON_NOT_FOUND, catalogue_message(MSG_NOT_FOUND, text), nullptr, nullptr) {}

ZRNotFoundException::ZRNotFoundException(const ZRNotFoundException& other) = default;
ZRNotFoundException::~ZRNotFoundException() = default;

ZRNotFoundException* ZRNotFoundException::clone() const { return new ZRNotFoundException(*this); }

// ZRConflictException

ZRConflictException::ZRConflictException(const Kesh::UMessage& message)
    : ZrRpcException(REASON_CONFLICT, message, nullptr, nullptr) {}

ZRConflictException::ZRConflictException(const ZRConflictException& other) = default;
ZRConflictException::~ZRConflictException() = default;

ZRConflictException* ZRConflictException::clone() const { return new ZRConflictException(*this); }

// LockedDatabaseException

LockedDatabaseException::LockedDatabaseException()
    : ZrRpcException(REASON_LOCKED_DATABASE, Kesh::UMessage::nil, nullptr, nullptr) {}

LockedDatabaseException::LockedDatabaseException(const LockedDatabaseException& other) = default;
LockedDatabaseException::~LockedDatabaseException() = default;

LockedDatabaseException* LockedDatabaseException::clone() const { return new LockedDatabaseException(*this); }

// InvalidFieldsException

InvalidFieldsException::InvalidFieldsException()
    : ZrRpcException(REASON_CONFLICT, Kesh::UMessage::nil, nullptr, nullptr) {}

InvalidFieldsException::InvalidFieldsException(const InvalidFieldsException& other) = default;
InvalidFieldsException::~InvalidFieldsException() = default;

// Written out because the base's assignment knows nothing of names_ and types_. The self-check
// merely saves the copying.
InvalidFieldsException& InvalidFieldsException::operator=(const InvalidFieldsException& other) {
  if (this != &other) {
    // `other` may be one of this exception's own causes: copied whole before anything is released.
    const InvalidFieldsException copy(other);
    Kesh::TAVException::operator=(copy);
    // Both lists are replaced together, since entry i of one belongs to entry i of the other.
    names_ = copy.names_;
    types_ = copy.types_;
  }
  return *this;
}

InvalidFieldsException* InvalidFieldsException::clone() const { return new InvalidFieldsException(*this); }

// Appends to both lists in step, which keeps them equally long. Neither order nor duplicates are
// checked, so a field added twice is listed twice.
void InvalidFieldsException::add_field(const Kesh::UString& name, int type) {
  names_.push_back(name);
  types_.push_back(type);
}

// The reason code alone would not do: this class shares REASON_CONFLICT with ZRConflictException,
// and the kind tells them apart.
ZrRpcException::exception_kind_t InvalidFieldsException::exception_kind() const {
  return KIND_INVALID_FIELDS;
}

// LoginException

LoginException::LoginException(int reason, const Kesh::UMessage& message, const Kesh::UString& text)
    : ZrRpcException(reason, message, nullptr, nullptr), text_(text) {}

LoginException::LoginException(const LoginException& other) = default;
LoginException::~LoginException() = default;

// Follows the same order as InvalidFieldsException: copy, base, then the field of its own.
LoginException& LoginException::operator=(const LoginException& other) {
  if (this != &other) {
    // `other` may be one of this exception's own causes: copied whole before anything is released.
    const LoginException copy(other);
    Kesh::TAVException::operator=(copy);
    text_ = copy.text_;
  }
  return *this;
}

LoginException* LoginException::clone() const { return new LoginException(*this); }

ZrRpcException::exception_kind_t LoginException::exception_kind() const { return KIND_LOGIN; }

bool_t LoginException::xdr_fields(XDR* xdrs) const {
  // xdr_ustring wants a writable string and this method is const, hence the local copy. Anything
  // decoded into it would be lost, so the method serves encoding only.
  Kesh::UString text = text_;
  return TavCommon::xdr_ustring(xdrs, &text);
}

// ZRCharacterEncodingErrorException

ZRCharacterEncodingErrorException::ZRCharacterEncodingErrorException(const Kesh::Resource* resource,
                                                                     const Kesh::UString& text)
    : ZrRpcException(REASON_CHARACTER_ENCODING, catalogue_message(MSG_CHARACTER_ENCODING, text), resource,
                     nullptr) {}

// For text without a resource to blame; the wording is the same as with one.
ZRCharacterEncodingErrorException::ZRCharacterEncodingErrorException(const Kesh::UString& text)
    : ZrRpcException(REASON_CHARACTER_ENCODING, catalogue_message(MSG_CHARACTER_ENCODING, text), nullptr,
                     nullptr) {}

ZRCharacterEncodingErrorException::ZRCharacterEncodingErrorException(const Kesh::Resource* resource,
                                                                     const Kesh::UMessage& message)
    : ZrRpcException(REASON_CHARACTER_ENCODING, message, resource, nullptr) {}

// The only constructor of this class that records a cause.
ZRCharacterEncodingErrorException::ZRCharacterEncodingErrorException(const Kesh::UMessage& message,
                                                                     const Kesh::TAVException* cause)
    : ZrRpcException(REASON_CHARACTER_ENCODING, message, nullptr, cause) {}

ZRCharacterEncodingErrorException::ZRCharacterEncodingErrorException(
    const ZRCharacterEncodingErrorException& other) = default;
ZRCharacterEncodingErrorException::~ZRCharacterEncodingErrorException() = default;

ZRCharacterEncodingErrorException* ZRCharacterEncodingErrorException::clone() const {
  return new ZRCharacterEncodingErrorException(*this);
}

// ZRPropertyValueTypeException

ZRPropertyValueTypeException::ZRPropertyValueTypeException(int value_type)
    : ZrRpcException(REASON_PROPERTY_VALUE_TYPE,
                     catalogue_message(MSG_INCOMPATIBLE_VALUE_TYPE, value_type_name(value_type)), nullptr,
                     nullptr),
      value_type_(value_type) {}

ZRPropertyValueTypeException::ZRPropertyValueTypeException(const ZRPropertyValueTypeException& other) =
    default;
ZRPropertyValueTypeException::~ZRPropertyValueTypeException() = default;

ZRPropertyValueTypeException& ZRPropertyValueTypeException::operator=(
    const ZRPropertyValueTypeException& other) {
  if (this != &other) {
    // `other` may be one of this exception's own causes: copied whole before anything is released.
    const ZRPropertyValueTypeException copy(other);
    Kesh::TAVException::operator=(copy);
    // The message built from the type's name is part of the base, so code and text stay in
    // agreement after assignment.
    value_type_ = copy.value_type_;
  }
  return *this;
}

ZRPropertyValueTypeException* ZRPropertyValueTypeException::clone() const {
  return new ZRPropertyValueTypeException(*this);
}

// Depends on its argument alone, which matters because the constructor calls it for the message
// before the base class exists.
const char* ZRPropertyValueTypeException::value_type_name(int value_type) {
  // The names are for the message text only. VALUE_TYPE_EMPTY (100002) has one, whereas
  // VALUE_TYPE_ERROR and VALUE_TYPE_REMOVE fall to "<unknown>", as does any unlisted code.
  switch (value_type) {
    case 100001: return "string";
    case 100002: return "empty value";
    case 100005: return "integer";
    case 100006: return "boolean";
    case 100007: return "date";
    case 100008: return "list";
    case 100017: return "64 bit integer";
    default: return "<unknown>";
  }
}

// Raising functions

void raise_internal_error(const Kesh::UString& text, const Kesh::TAVException* cause) {
  throw ZRInternalErrorException(text, cause);
}

void raise_internal_error(const Kesh::UMessage& message) { throw ZRInternalErrorException(message); }

// Has the same reason code as an internal error but different wording: the text follows the bare
// identifier, as in "TXLSV1093E some text".
void raise_implementation_error(const Kesh::UString& text) { throw ZRImplementationErrorException(text); }

// The client sees "TXLSV0769E Internal Error: Invalid Pointer".
void raise_invalid_pointer() { throw ZRInternalErrorException(utext("Invalid Pointer"), nullptr); }

void raise_not_found(const Kesh::Resource* resource, const Kesh::UMessage& message) {
  throw ZRNotFoundException(resource, message);
}

void raise_not_found(const Kesh::Resource* resource, const Kesh::UString& text) {
  throw ZRNotFoundException(resource, text);
}

void raise_not_found(const Kesh::UMessage& message, const Kesh::TAVException* cause) {
  throw ZRNotFoundException(message, cause);
}

void raise_not_found(const Kesh::UString& text) { throw ZRNotFoundException(text); }

void raise_conflict(const Kesh::UMessage& message) { throw ZRConflictException(message); }

// Carries a nil message, so the reason code is all that tells a receiver what happened.
void raise_locked_database() { throw LockedDatabaseException(); }

// A conflict rather than an internal error, worded through the plain entry because the catalogue
// index used adds no phrase of its own.
void raise_state_item_in_use() {
  throw ZRConflictException(catalogue_message(MSG_PLAIN_TEXT, "The state item is in use by another call"));
}

// The text travels apart from the message, as the extra field that LoginException::xdr_fields
// writes.
void raise_login_error(int reason, const Kesh::UMessage& message, const Kesh::UString& text) {
  throw LoginException(reason, message, text);
}

// Throws a copy, so a caller can gather fields with add_field in a local exception and raise it
// once at the end.
void raise_invalid_fields(const InvalidFieldsException& exception) {
  throw InvalidFieldsException(exception);
}

void raise_reason(int reason, const Kesh::UMessage& message) {
  // Throws the base class itself: a handler for ZrRpcException does not catch it, only one for
  // Kesh::TAVException or a base of that does.
  throw Kesh::TAVException(reason, message, nullptr, nullptr, Kesh::TAVException::TAV_LOG_INFO);
}

}  // namespace ZrRpc
