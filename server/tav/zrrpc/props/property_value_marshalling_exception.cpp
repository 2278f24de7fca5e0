/*
 * Builds a TAVException with the reason REASON_INTERNAL_ERROR at info log level, with or without a
 * catalogue message, and gives it a type of its own so that a handler such as the one around the
 * property fetches can let it pass before it converts other failures.
 */
#include "server/tav/zrrpc/props/property_value_marshalling_exception.h"

#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

namespace ZrRpc {

namespace {

constexpr int kMsgMarshalling = 161;

}  // namespace

PropertyValueMarshallingException::PropertyValueMarshallingException()
    : Kesh::TAVException(REASON_INTERNAL_ERROR, Kesh::UMessage::nil, nullptr, nullptr,
                         Kesh::TAVException::TAV_LOG_INFO) {}

PropertyValueMarshallingException::PropertyValueMarshallingException(const Kesh::UString& text)
    : Kesh::TAVException(REASON_INTERNAL_ERROR, Kesh::UMessage(zrrpc_catalogue, kMsgMarshalling, text),
                         nullptr, nullptr, Kesh::TAVException::TAV_LOG_INFO) {}

PropertyValueMarshallingException::PropertyValueMarshallingException(
    const PropertyValueMarshallingException& other) = default;

PropertyValueMarshallingException::~PropertyValueMarshallingException() = default;

PropertyValueMarshallingException* PropertyValueMarshallingException::clone() const {
  // Copies through the derived type, so a holder that knows the failure only as a
  // Kesh::TAVException and clones it keeps the marshalling type. The caller owns the copy.
  return new PropertyValueMarshallingException(*this);
}

void raise_marshalling_error() { throw PropertyValueMarshallingException(); }

}  // namespace ZrRpc
