/*
 * Gives the RPC server's failures a reason code, a message and, where known, the resource and the
 * causing exception. Constructors that take plain text format it into their class's catalogue
 * entry through catalogue_message, while those that take a UMessage use it as it comes. The raise
 * functions build an exception and throw it by value. clone makes a heap copy of the full type, so
 * that an error can outlive its handler, as PutPropsIter needs when it holds a value's error until
 * the result is written.
 */
#include "server/tav/tavrpc/tavrpc_exceptions.h"

#include "server/tav/tavrpc/tavrpc_catalogue.h"

namespace TavRpc {

namespace {

// One level for the exceptions built here; the exception that copies another takes over that one's
// state instead.
constexpr Kesh::TAVException::tav_log_level_t kLogLevel = Kesh::TAVException::TAV_LOG_INFO;

// Fits entries with a single %s, which the text fills; the second argument stays nil. Index 5 with
// "view" gives "TXLSV0817E Not-found error: view".
Kesh::UMessage catalogue_message(int index, const Kesh::UString& text) {
  return Kesh::UMessage(tavrpc_catalogue, index, Kesh::UMessage::Arg(text), Kesh::UMessage::Arg::nil);
}

}  // namespace

// Supplies the word for the %s of the incompatible-value message. An unlisted code still gets a
// text, so the result is never null and can go straight into a message argument.
const char* value_type_name(int code) {
  switch (code) {
    case VALUE_TYPE_STRING: return "string";
    case VALUE_TYPE_EMPTY: return "empty value";
    case VALUE_TYPE_INTEGER: return "integer";
    case VALUE_TYPE_BOOLEAN: return "boolean";
    case VALUE_TYPE_DATE: return "date";
    case VALUE_TYPE_LIST: return "list";
    case VALUE_TYPE_INT64: return "64 bit integer";
    default: return "<unknown>";
  }
}

// TavRpcException

TavRpcException::TavRpcException(int reason, const Kesh::UMessage& message, const Kesh::Resource* resource,
                                 const Kesh::TAVException* cause)
    : Kesh::TAVException(reason, message, resource, cause, kLogLevel) {}

TavRpcException::TavRpcException(const TavRpcException& other) = default;
TavRpcException::~TavRpcException() = default;

// The caller owns the copy. Each derived class overrides this with its own type, because copying
// through the base would cut off the derived part.
TavRpcException* TavRpcException::clone() const { return new TavRpcException(*this); }

enum_t TavRpcException::exception_kind() const { return 0; }

// There are no extra fields to write, so this reports success without touching the stream.
bool TavRpcException::xdr_kind_fields(XDR* xdrs) const {
  (void)xdrs;
  return true;
}

// InternalErrorException

InternalErrorException::InternalErrorException(const Kesh::UString& text, const Kesh::TAVException* cause)
    : TavRpcException(REASON_INTERNAL_ERROR, catalogue_message(MSG_INTERNAL_ERROR, text), nullptr, cause) {}

// Takes a finished message, so the "Internal error:" prefix of the catalogue entry is not added.
InternalErrorException::InternalErrorException(const Kesh::TAVException* cause, const Kesh::UMessage& message)
    : TavRpcException(REASON_INTERNAL_ERROR, message, nullptr, cause) {}

InternalErrorException::InternalErrorException(const Kesh::UMessage& message)
    : TavRpcException(REASON_INTERNAL_ERROR, message) {}

InternalErrorException::InternalErrorException(const InternalErrorException& other) = default;
InternalErrorException::~InternalErrorException() = default;

InternalErrorException* InternalErrorException::clone() const { return new InternalErrorException(*this); }

// Does not return. The text "x" arrives at the handler as "TXLSV0814E Internal error: x".
void InternalErrorException::raise(const Kesh::UString& text, const Kesh::TAVException* cause) {
  throw InternalErrorException(text, cause);
}

// PropertyValueTypeException

PropertyValueTypeException::PropertyValueTypeException(int expected_type)
    : TavRpcException(
          REASON_PROPERTY_VALUE_TYPE,
          Kesh::UMessage(tavrpc_catalogue, MSG_INCOMPATIBLE_VALUE,
                         Kesh::UMessage::Arg(value_type_name(expected_type)), Kesh::UMessage::Arg::nil)),
      expected_type_(expected_type) {}

// The memberwise copy carries expected_type_ along, so a clone still knows which type was wanted.
PropertyValueTypeException::PropertyValueTypeException(const PropertyValueTypeException& other) = default;
PropertyValueTypeException::~PropertyValueTypeException() = default;

PropertyValueTypeException* PropertyValueTypeException::clone() const {
  return new PropertyValueTypeException(*this);
}

void PropertyValueTypeException::raise(int expected_type) { throw PropertyValueTypeException(expected_type); }

// ImplementationErrorException

ImplementationErrorException::ImplementationErrorException(const Kesh::UString& text)
    : TavRpcException(REASON_INTERNAL_ERROR, catalogue_message(MSG_IMPLEMENTATION_ERROR, text)) {}

ImplementationErrorException::ImplementationErrorException(const ImplementationErrorException& other) =
    default;
ImplementationErrorException::~ImplementationErrorException() = default;

ImplementationErrorException* ImplementationErrorException::clone() const {
  return new ImplementationErrorException(*this);
}

// Shares its reason with InternalErrorException, so the reason alone does not tell the two apart.
// The message differs: "x" becomes "TXLSV0816E x", without a prefix.
void ImplementationErrorException::raise(const Kesh::UString& text) {
  throw ImplementationErrorException(text);
}

// NotFoundException

NotFoundException::NotFoundException(const Kesh::Resource* resource, const Kesh::UMessage& message)
    : TavRpcException(REASON_NOT_FOUND, message, resource) {}

NotFoundException::NotFoundException(const Kesh::Resource* resource, const Kesh::UString& text)
    : TavRpcException(REASON_NOT_FOUND, catalogue_message(MSG_NOT_FOUND, text), resource) {}

// Keeps the causing exception but names no resource, hence the explicit null before the cause.
NotFoundException::NotFoundException(const Kesh::UMessage& message, const Kesh::TAVException* cause)
    : TavRpcException(REASON_NOT_FOUND, message, nullptr, cause) {}

NotFoundException::NotFoundException(const Kesh::UString& text)
    : TavRpcException(REASON_NOT_FOUND, catalogue_message(MSG_NOT_FOUND, text)) {}

NotFoundException::NotFoundException(const NotFoundException& other) = default;
NotFoundException::~NotFoundException() = default;

NotFoundException* NotFoundException::clone() const { return new NotFoundException(*this); }

// CharacterEncodingErrorException

CharacterEncodingErrorException::CharacterEncodingErrorException(const Kesh::Resource* resource,
                                                                 const Kesh::UMessage& message)
    : TavRpcException(REASON_CHARACTER_ENCODING, message, resource) {}

// The text is the offending string itself, not a sentence about it, since the catalogue entry puts
// it between quotes.
CharacterEncodingErrorException::CharacterEncodingErrorException(const Kesh::Resource* resource,
                                                                 const Kesh::UString& text)
    : TavRpcException(REASON_CHARACTER_ENCODING, catalogue_message(MSG_CHARACTER_ENCODING, text), resource) {}

CharacterEncodingErrorException::CharacterEncodingErrorException(const Kesh::UMessage& message,
                                                                 const Kesh::TAVException* cause)
    : TavRpcException(REASON_CHARACTER_ENCODING, message, nullptr, cause) {}

CharacterEncodingErrorException::CharacterEncodingErrorException(const Kesh::UString& text)
    : TavRpcException(REASON_CHARACTER_ENCODING, catalogue_message(MSG_CHARACTER_ENCODING, text)) {}

CharacterEncodingErrorException::CharacterEncodingErrorException(
    const CharacterEncodingErrorException& other) = default;
CharacterEncodingErrorException::~CharacterEncodingErrorException() = default;

CharacterEncodingErrorException* CharacterEncodingErrorException::clone() const {
  return new CharacterEncodingErrorException(*this);
}

// PropertyValueMarshallingException

PropertyValueMarshallingException::PropertyValueMarshallingException()
    : Kesh::TAVException(REASON_INTERNAL_ERROR, Kesh::UMessage::nil, nullptr, nullptr, kLogLevel) {}

// Initializes Kesh::TAVException directly instead of going through TavRpcException, so the log
// level has to be passed here.
PropertyValueMarshallingException::PropertyValueMarshallingException(const Kesh::UString& text)
    : Kesh::TAVException(REASON_INTERNAL_ERROR, catalogue_message(MSG_VALUE_MARSHALLING, text), nullptr,
                         nullptr, kLogLevel) {}

// Copies the base part of the other exception, so reason and message are that one's and not
// REASON_INTERNAL_ERROR with a catalogue text. Fields that a derived class added to it are left
// behind.
PropertyValueMarshallingException::PropertyValueMarshallingException(const Kesh::TAVException& other)
    : Kesh::TAVException(other) {}

PropertyValueMarshallingException::PropertyValueMarshallingException(const Kesh::UMessage& message,
                                                                     const Kesh::TAVException* cause)
    : Kesh::TAVException(REASON_INTERNAL_ERROR, message, nullptr, cause, kLogLevel) {}

PropertyValueMarshallingException::PropertyValueMarshallingException(
    const PropertyValueMarshallingException& other) = default;
PropertyValueMarshallingException::~PropertyValueMarshallingException() = default;

PropertyValueMarshallingException* PropertyValueMarshallingException::clone() const {
  return new PropertyValueMarshallingException(*this);
}

// Carries the reason with a nil message; use the text form when the handler should have something
// to show.
void PropertyValueMarshallingException::raise() { throw PropertyValueMarshallingException(); }

void PropertyValueMarshallingException::raise(const Kesh::UString& text) {
  throw PropertyValueMarshallingException(text);
}

// Turns an exception of another type into this one, so that a handler for marshalling errors
// catches it with its first reason and message intact.
void PropertyValueMarshallingException::raise(const Kesh::TAVException& other) {
  throw PropertyValueMarshallingException(other);
}

}  // namespace TavRpc
