/*
 * Converts object model exceptions in two steps: an overload extracts the text for the exception's
 * type, then the text is placed in a catalogue message and handed to the function that raises the
 * wanted server exception. The privilege check stands apart, because it may return and let the
 * caller choose another conversion.
 */
#include "server/tav/zrrpc/core_exceptions.h"

#include "server/tav/zrrpc/zrrpc_catalogue.h"

#include "lib/pellutil/tav_exception.h"

namespace ZrRpc {

namespace {

constexpr int kMsgInsufficientPrivilege = 92;

}  // namespace

Kesh::UString core_exception_text(const PaMsgException& exception) {
  return Kesh::UString(exception.GetMessageText());
}

Kesh::UString core_exception_text(const ZRException& exception) {
  return Kesh::UString(exception.GetErrorString());
}

// The order of arguments decides which placeholder gets what: with "q1" and "disk full", entry 31
// reads "Failed to deliver query resource 'q1'; got error: 'disk full'". With a nil argument the
// text moves up to the first placeholder.
Kesh::UMessage core_exception_message(const Kesh::UString& text, Kesh::UMessage::catalog_t catalogue,
                                      int index, const Kesh::UMessage::Arg& argument) {
  return Kesh::UMessage(catalogue, index, argument, Kesh::UMessage::Arg(text));
}

// Declared as never returning, so raise_reason must always throw; the same dependence holds for
// the other raising helpers below.
void raise_from_core_exception(const PaMsgException& exception, int reason,
                               Kesh::UMessage::catalog_t catalogue, int index,
                               const Kesh::UMessage::Arg& argument) {
  raise_reason(reason, core_exception_message(core_exception_text(exception), catalogue, index, argument));
}

void raise_conflict_from_core_exception(const PaMsgException& exception, Kesh::UMessage::catalog_t catalogue,
                                        int index, const Kesh::UMessage::Arg& argument) {
  raise_conflict(core_exception_message(core_exception_text(exception), catalogue, index, argument));
}

// Hands the exception back by value, leaving the caller to decide when to throw it.
ZRInternalErrorException internal_error_from_core_exception(const PaMsgException& exception,
                                                            Kesh::UMessage::catalog_t catalogue, int index,
                                                            const Kesh::UMessage::Arg& argument) {
  return ZRInternalErrorException(
      core_exception_message(core_exception_text(exception), catalogue, index, argument));
}

void raise_if_privilege_denied(const PaMsgException& exception) {
  const PaMessage* first = exception.GetExcpMsg().First();
  // Only the first message counts: an empty list, or a privilege message further down, makes this
  // return. Callers therefore need their general conversion after this call.
  if (first == nullptr || first->GetID() != CORE_MISSING_PRIVILEGES) {
    return;
  }
  // Here the text itself is the first argument and the second is nil, as the entry has a single
  // placeholder.
  throw Kesh::TAVException(
      REASON_MISSING_PRIVILEGES,
      Kesh::UMessage(zrrpc_catalogue, kMsgInsufficientPrivilege,
                     Kesh::UMessage::Arg(core_exception_text(exception)), Kesh::UMessage::Arg::nil),
      nullptr, nullptr, Kesh::TAVException::TAV_LOG_INFO);
}

void raise_internal_from_core_exception(const PaMsgException& exception, Kesh::UMessage::catalog_t table,
                                        int index, const Kesh::UMessage::Arg& argument) {
  raise_internal_error(core_exception_message(core_exception_text(exception), table, index, argument));
}

void raise_internal_from_core_exception(const ZRException& exception, Kesh::UMessage::catalog_t table,
                                        int index, const Kesh::UMessage::Arg& argument) {
  raise_internal_error(core_exception_message(core_exception_text(exception), table, index, argument));
}

// The bare text is passed on, since raise_not_found supplies the catalogue entry itself.
void raise_not_found_from_core_exception(const PaMsgException& exception, const Kesh::Resource* target) {
  raise_not_found(target, core_exception_text(exception));
}

void raise_not_found_from_core_exception(const ZRException& exception, const Kesh::Resource* target) {
  raise_not_found(target, core_exception_text(exception));
}

}  // namespace ZrRpc
