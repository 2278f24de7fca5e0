// Turning failures of the change-request object model into exceptions of the server, so that nothing but
// Kesh::TAVException leaves a handler. The object model's text becomes the last argument of a catalogue
// message of the caller's choice.
#ifndef ZRRPC_CORE_EXCEPTIONS_H
#define ZRRPC_CORE_EXCEPTIONS_H

#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include "lib/pellutil/umessage.h"
#include "platform/zrstore/zr_exceptions.h"

namespace Kesh {
class Resource;
}

namespace ZrRpc {

// Message id of the object model for missing privileges.
constexpr int CORE_MISSING_PRIVILEGES = 14137;
// Reason code of a refusal for missing privileges.
constexpr int REASON_MISSING_PRIVILEGES = 37;

// The object model's text of a failure.
Kesh::UString core_exception_text(const PaMsgException& exception);
Kesh::UString core_exception_text(const ZRException& exception);

// The message of entry `index` of `catalogue` with `argument` first (skipped when nil) and the object
// model's text after it.
Kesh::UMessage core_exception_message(const Kesh::UString& text, Kesh::UMessage::catalog_t catalogue,
                                      int index, const Kesh::UMessage::Arg& argument);

// Raises a plain Kesh::TAVException with `reason`, no resource and no cause.
[[noreturn]] void raise_from_core_exception(const PaMsgException& exception, int reason,
                                            Kesh::UMessage::catalog_t catalogue, int index,
                                            const Kesh::UMessage::Arg& argument);

// Raises ZRConflictException (reason 17).
[[noreturn]] void raise_conflict_from_core_exception(const PaMsgException& exception,
                                                     Kesh::UMessage::catalog_t catalogue, int index,
                                                     const Kesh::UMessage::Arg& argument);

// Builds, without throwing, ZRInternalErrorException (reason 40).
ZRInternalErrorException internal_error_from_core_exception(const PaMsgException& exception,
                                                            Kesh::UMessage::catalog_t catalogue, int index,
                                                            const Kesh::UMessage::Arg& argument);

// Raises reason 37 with entry 92 "Insufficient privilege: %s" when the first message of the exception
// reports missing privileges; otherwise returns and leaves the exception to the caller's own conversion.
void raise_if_privilege_denied(const PaMsgException& exception);

// Raises ZRInternalErrorException with entry `index` of `table`: the object model's text as its only
// argument, or after `argument` when that is given.
[[noreturn]] void raise_internal_from_core_exception(const PaMsgException& exception,
                                                     Kesh::UMessage::catalog_t table, int index,
                                                     const Kesh::UMessage::Arg& argument);
[[noreturn]] void raise_internal_from_core_exception(const ZRException& exception,
                                                     Kesh::UMessage::catalog_t table, int index,
                                                     const Kesh::UMessage::Arg& argument);

// Raises ZRNotFoundException (reason 53, entry 160 with the object model's text) naming `target`.
[[noreturn]] void raise_not_found_from_core_exception(const PaMsgException& exception,
                                                      const Kesh::Resource* target);
[[noreturn]] void raise_not_found_from_core_exception(const ZRException& exception,
                                                      const Kesh::Resource* target);

}  // namespace ZrRpc

#endif
