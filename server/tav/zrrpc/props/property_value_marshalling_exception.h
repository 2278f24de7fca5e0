// The failure of a value write or read of a property reply: a fetch or put reply whose stream refused a
// write. The default form carries no message; the text form carries message 161 with the text.
#ifndef ZRRPC_PROPERTY_VALUE_MARSHALLING_EXCEPTION_H
#define ZRRPC_PROPERTY_VALUE_MARSHALLING_EXCEPTION_H

#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/ustring.h"

namespace ZrRpc {

class PropertyValueMarshallingException : public Kesh::TAVException {
 public:
  // Reason 40, no message.
  PropertyValueMarshallingException();
  // Reason 40, message 161 "TXLSV1095E Property value marshalling error: %s".
  explicit PropertyValueMarshallingException(const Kesh::UString& text);
  PropertyValueMarshallingException(const PropertyValueMarshallingException& other);
  ~PropertyValueMarshallingException() override;
  PropertyValueMarshallingException* clone() const override;
};

// Throws a default-form PropertyValueMarshallingException.
[[noreturn]] void raise_marshalling_error();

}  // namespace ZrRpc

#endif
