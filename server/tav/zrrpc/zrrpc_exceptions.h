// The exception family of zrrpc. Each class fixes the reason code and catalogue message of one kind of
// failure, so a raise site states only what varies (a text, a resource, a cause).
#ifndef ZRRPC_ZRRPC_EXCEPTIONS_H
#define ZRRPC_ZRRPC_EXCEPTIONS_H

#include "lib/tavrpcsvc/xdr/xdr.h"

#include <vector>

#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/umessage.h"
#include "lib/pellutil/ustring.h"

namespace ZrRpc {

// Reason codes that the family fixes.
enum ZrRpcReason {
  REASON_CHARACTER_ENCODING = 8,
  REASON_CONFLICT = 17,
  REASON_LOGIN_CONNECTION = 18,
  REASON_LOCKED_DATABASE = 31,
  REASON_INTERNAL_ERROR = 40,
  REASON_LOGIN_REFUSED = 47,
  REASON_NOT_FOUND = 53,
  REASON_PROPERTY_VALUE_TYPE = 61,
};

// Reason codes that plain Kesh::TAVException refusals share across the handlers and providers.
enum ZrRpcSharedReason {
  REASON_BAD_REQUEST = 4,
  REASON_BAD_NUMBER = 33,  // a number out of range or not a number at all
  REASON_UNSUPPORTED_PROPERTY = 64,
  REASON_NO_PRIVILEGE = 80,
};

class ZrRpcException : public Kesh::TAVException {
 public:
  // The kind of an error body, telling the client which fields follow.
  enum exception_kind_t { KIND_PLAIN = 0, KIND_INVALID_FIELDS = 1, KIND_LOGIN = 2 };

  ZrRpcException(int reason, const Kesh::UMessage& message, const Kesh::Resource* resource,
                 const Kesh::TAVException* cause);
  ZrRpcException(const Kesh::TAVException& other);
  ~ZrRpcException() override;

  ZrRpcException* clone() const override;
  virtual exception_kind_t exception_kind() const;
  // Writes the fields of the kind after the kind itself; the plain kind has none.
  virtual bool_t xdr_fields(XDR* xdrs) const;
};

class ZRInternalErrorException : public ZrRpcException {
 public:
  ZRInternalErrorException(const Kesh::UString& text, const Kesh::TAVException* cause);
  ZRInternalErrorException(int reason, const Kesh::UString& text, const Kesh::TAVException* cause);
  explicit ZRInternalErrorException(const Kesh::UMessage& message);
  ZRInternalErrorException(const ZRInternalErrorException& other);
  ~ZRInternalErrorException() override;
  ZRInternalErrorException* clone() const override;
};

class ZRImplementationErrorException : public ZrRpcException {
 public:
  explicit ZRImplementationErrorException(const Kesh::UString& text);
  ZRImplementationErrorException(const ZRImplementationErrorException& other);
  ~ZRImplementationErrorException() override;
  ZRImplementationErrorException* clone() const override;
};

class ZRNotFoundException : public ZrRpcException {
 public:
  ZRNotFoundException(const Kesh::Resource* resource, const Kesh::UMessage& message);
  ZRNotFoundException(const Kesh::Resource* resource, const Kesh::UString& text);
  ZRNotFoundException(const Kesh::UMessage& message, const Kesh::TAVException* cause);
  explicit ZRNotFoundException(const Kesh::UString& text);
  ZRNotFoundException(const ZRNotFoundException& other);
  ~ZRNotFoundException() override;
  ZRNotFoundException* clone() const override;
};

class ZRConflictException : public ZrRpcException {
 public:
  explicit ZRConflictException(const Kesh::UMessage& message);
  ZRConflictException(const ZRConflictException& other);
  ~ZRConflictException() override;
  ZRConflictException* clone() const override;
};

// The user database is locked; the message is nil, so its text is empty in every locale.
class LockedDatabaseException : public ZrRpcException {
 public:
  LockedDatabaseException();
  LockedDatabaseException(const LockedDatabaseException& other);
  ~LockedDatabaseException() override;
  LockedDatabaseException* clone() const override;
};

// Record fields that failed validation, each with the object model's field type; the client receives them
// in the order they were added.
class InvalidFieldsException : public ZrRpcException {
 public:
  InvalidFieldsException();
  InvalidFieldsException(const InvalidFieldsException& other);
  ~InvalidFieldsException() override;
  InvalidFieldsException& operator=(const InvalidFieldsException& other);
  InvalidFieldsException* clone() const override;

  void add_field(const Kesh::UString& name, int type);
  const std::vector<Kesh::UString>& field_names() const { return names_; }
  const std::vector<int>& field_types() const { return types_; }

  exception_kind_t exception_kind() const override;
  // In invalid_fields_xdr.cpp: names and property-type tags.
  bool_t xdr_fields(XDR* xdrs) const override;

 private:
  std::vector<Kesh::UString> names_;
  std::vector<int> types_;
};

// A refused login (reason 47) or a failed connection to the database (reason 18); carries the database
// set named in the login request.
class LoginException : public ZrRpcException {
 public:
  LoginException(int reason, const Kesh::UMessage& message, const Kesh::UString& text);
  LoginException(const LoginException& other);
  ~LoginException() override;
  LoginException& operator=(const LoginException& other);
  LoginException* clone() const override;

  const Kesh::UString& text() const { return text_; }

  exception_kind_t exception_kind() const override;
  bool_t xdr_fields(XDR* xdrs) const override;

 private:
  Kesh::UString text_;
};

class ZRCharacterEncodingErrorException : public ZrRpcException {
 public:
  ZRCharacterEncodingErrorException(const Kesh::Resource* resource, const Kesh::UString& text);
  explicit ZRCharacterEncodingErrorException(const Kesh::UString& text);
  ZRCharacterEncodingErrorException(const Kesh::Resource* resource, const Kesh::UMessage& message);
  ZRCharacterEncodingErrorException(const Kesh::UMessage& message, const Kesh::TAVException* cause);
  ZRCharacterEncodingErrorException(const ZRCharacterEncodingErrorException& other);
  ~ZRCharacterEncodingErrorException() override;
  ZRCharacterEncodingErrorException* clone() const override;
};

class ZRPropertyValueTypeException : public ZrRpcException {
 public:
  explicit ZRPropertyValueTypeException(int value_type);
  ZRPropertyValueTypeException(const ZRPropertyValueTypeException& other);
  ~ZRPropertyValueTypeException() override;
  ZRPropertyValueTypeException& operator=(const ZRPropertyValueTypeException& other);
  ZRPropertyValueTypeException* clone() const override;

  int expected_value_type() const { return value_type_; }

  // The name under which a value type is named to the client ("<unknown>" for codes without one).
  static const char* value_type_name(int value_type);

 private:
  int value_type_;
};

// The raising functions: each throws a newly built exception by value and never returns.
[[noreturn]] void raise_internal_error(const Kesh::UString& text, const Kesh::TAVException* cause);
[[noreturn]] void raise_internal_error(const Kesh::UMessage& message);
[[noreturn]] void raise_implementation_error(const Kesh::UString& text);
[[noreturn]] void raise_not_found(const Kesh::Resource* resource, const Kesh::UMessage& message);
[[noreturn]] void raise_not_found(const Kesh::Resource* resource, const Kesh::UString& text);
[[noreturn]] void raise_not_found(const Kesh::UMessage& message, const Kesh::TAVException* cause);
[[noreturn]] void raise_not_found(const Kesh::UString& text);
[[noreturn]] void raise_conflict(const Kesh::UMessage& message);
[[noreturn]] void raise_locked_database();
[[noreturn]] void raise_login_error(int reason, const Kesh::UMessage& message, const Kesh::UString& text);
[[noreturn]] void raise_invalid_fields(const InvalidFieldsException& exception);
// Raises ZRInternalErrorException "Invalid Pointer", the failure of a handle that names no live item.
[[noreturn]] void raise_invalid_pointer();
// Raises ZRConflictException "The state item is in use by another call" (message 159), the refusal of a
// call naming an item that another call kept past the wait.
[[noreturn]] void raise_state_item_in_use();
// Throws a plain Kesh::TAVException with `reason` and `message`, no resource and no cause, without logging.
[[noreturn]] void raise_reason(int reason, const Kesh::UMessage& message = Kesh::UMessage::nil);

}  // namespace ZrRpc

#endif
