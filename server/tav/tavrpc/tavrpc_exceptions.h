// The framework's exceptions. Each class fixes the reason code and catalogue message ("tavrpc 14") of one
// kind of failure, so a raise site states only what varies (a text, a resource, a cause). Whatever the class,
// it travels to the client in the error body of exception_encoder.h.
//
// The raise operations throw the object directly and do not log.
#ifndef TAVRPC_TAVRPC_EXCEPTIONS_H
#define TAVRPC_TAVRPC_EXCEPTIONS_H

#include "lib/tavrpcsvc/xdr/xdr.h"

#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/umessage.h"
#include "lib/pellutil/ustring.h"

namespace TavRpc {

// Reason codes the family fixes.
enum TavRpcReason {
  REASON_CHARACTER_ENCODING = 8,
  REASON_INTERNAL_ERROR = 40,
  REASON_NOT_FOUND = 53,
  REASON_ATOMIC_MULTIPLE_PUT = 54,
  REASON_PROPERTY_VALUE_TYPE = 61,
};

// Value-type codes named in the property-value-type error.
enum ValueType {
  VALUE_TYPE_STRING = 100001,
  VALUE_TYPE_EMPTY = 100002,
  VALUE_TYPE_INTEGER = 100005,
  VALUE_TYPE_BOOLEAN = 100006,
  VALUE_TYPE_DATE = 100007,
  VALUE_TYPE_LIST = 100008,
  VALUE_TYPE_ERROR = 100013,
  VALUE_TYPE_INT64 = 100017,
};

// The name of a value-type code in messages: "string", "empty value", ..., "<unknown>" for any other code.
const char* value_type_name(int code);

// The base of the framework's family: always log level 2. Its kind is 0 with no fields; the framework's own
// classes keep that.
class TavRpcException : public Kesh::TAVException {
 public:
  TavRpcException(int reason, const Kesh::UMessage& message, const Kesh::Resource* resource = nullptr,
                  const Kesh::TAVException* cause = nullptr);
  TavRpcException(const TavRpcException& other);
  ~TavRpcException() override;

  TavRpcException* clone() const override;
  virtual enum_t exception_kind() const;
  // Writes the fields of the kind after the kind itself; the base writes nothing.
  virtual bool xdr_kind_fields(XDR* xdrs) const;
};

class InternalErrorException : public TavRpcException {
 public:
  // Message 2 with the text.
  InternalErrorException(const Kesh::UString& text, const Kesh::TAVException* cause);
  InternalErrorException(const Kesh::TAVException* cause, const Kesh::UMessage& message);
  explicit InternalErrorException(const Kesh::UMessage& message);
  InternalErrorException(const InternalErrorException& other);
  ~InternalErrorException() override;
  InternalErrorException* clone() const override;

  [[noreturn]] static void raise(const Kesh::UString& text, const Kesh::TAVException* cause = nullptr);
};

class PropertyValueTypeException : public TavRpcException {
 public:
  // Message 3 with the name of the code.
  explicit PropertyValueTypeException(int expected_type);
  PropertyValueTypeException(const PropertyValueTypeException& other);
  ~PropertyValueTypeException() override;
  PropertyValueTypeException* clone() const override;

  int expected_type() const { return expected_type_; }
  [[noreturn]] static void raise(int expected_type);

 private:
  int expected_type_;
};

class ImplementationErrorException : public TavRpcException {
 public:
  // Message 4 with the text.
  explicit ImplementationErrorException(const Kesh::UString& text);
  ImplementationErrorException(const ImplementationErrorException& other);
  ~ImplementationErrorException() override;
  ImplementationErrorException* clone() const override;

  [[noreturn]] static void raise(const Kesh::UString& text);
};

class NotFoundException : public TavRpcException {
 public:
  NotFoundException(const Kesh::Resource* resource, const Kesh::UMessage& message);
  // Message 5 with the text.
  NotFoundException(const Kesh::Resource* resource, const Kesh::UString& text);
  NotFoundException(const Kesh::UMessage& message, const Kesh::TAVException* cause);
  explicit NotFoundException(const Kesh::UString& text);
  NotFoundException(const NotFoundException& other);
  ~NotFoundException() override;
  NotFoundException* clone() const override;
};

class CharacterEncodingErrorException : public TavRpcException {
 public:
  CharacterEncodingErrorException(const Kesh::Resource* resource, const Kesh::UMessage& message);
  // Message 14 with the text.
  CharacterEncodingErrorException(const Kesh::Resource* resource, const Kesh::UString& text);
  CharacterEncodingErrorException(const Kesh::UMessage& message, const Kesh::TAVException* cause);
  explicit CharacterEncodingErrorException(const Kesh::UString& text);
  CharacterEncodingErrorException(const CharacterEncodingErrorException& other);
  ~CharacterEncodingErrorException() override;
  CharacterEncodingErrorException* clone() const override;
};

// Not of the family: on the wire it ends with the kind 0 of other exceptions. Reason 40, log level 2.
class PropertyValueMarshallingException : public Kesh::TAVException {
 public:
  // The empty message: a failed write of an item.
  PropertyValueMarshallingException();
  // Message 6 with the text.
  explicit PropertyValueMarshallingException(const Kesh::UString& text);
  // A copy of another exception: its reason, message, resource and causes.
  explicit PropertyValueMarshallingException(const Kesh::TAVException& other);
  // The message (nil: none) with a copy of `cause` as its cause.
  PropertyValueMarshallingException(const Kesh::UMessage& message, const Kesh::TAVException* cause);
  PropertyValueMarshallingException(const PropertyValueMarshallingException& other);
  ~PropertyValueMarshallingException() override;
  PropertyValueMarshallingException* clone() const override;

  [[noreturn]] static void raise();
  [[noreturn]] static void raise(const Kesh::UString& text);
  [[noreturn]] static void raise(const Kesh::TAVException& other);
};

}  // namespace TavRpc

#endif
