// The frame of every entry point of the object model: the store lock is held for the whole call, and a
// failure of the storage underneath leaves as the failure kind of the layer that was called.
#ifndef ZRSTORE_STORE_ENTRY_H
#define ZRSTORE_STORE_ENTRY_H

#include "platform/storecommon/sqlite_db.h"
#include "platform/storecommon/store_text.h"
#include "platform/zrstore/store/store_lock.h"
#include "platform/zrstore/zr_exceptions.h"

#include <new>
#include <string>
#include <utility>

namespace zrstore {

inline std::u16string store_failure_text(const StoreError& e) {
  return u"The change-request store failed: " + from_utf8(e.what());
}

// For the metadata and user-data layer (Ad...): failures are PaMsgException.
template <class F>
auto ad_entry(F&& body) -> decltype(body()) {
  StoreGuard guard;
  try {
    return body();
  } catch (const StoreError& e) {
    throw PaMsgException(zr_msg::kStoreFailure, store_failure_text(e));
  }
}

// For the session layer (ZR...): failures are ZRException, those of the metadata layer included.
template <class F>
auto zr_entry(F&& body) -> decltype(body()) {
  StoreGuard guard;
  try {
    return body();
  } catch (const StoreError& e) {
    throw ZRException(zr_msg::kStoreFailure, store_failure_text(e));
  } catch (const PaMsgException& e) {
    const PaMessage* first = e.GetExcpMsg().First();
    throw ZRException(first ? first->GetID() : zr_msg::kStoreFailure, e.GetMessageText());
  }
}

// The text as XML character data or a quoted attribute value (storecommon::xml_escape); a character XML
// cannot carry fails as the layer's `Failure`: kInvalidArgument, "The <holder> holds a character XML cannot
// carry."
template <class Failure>
std::u16string xml_escaped(const std::u16string& text, const char16_t* holder) {
  std::u16string out;
  if (!xml_escape(text, out))
    throw Failure(zr_msg::kInvalidArgument,
                  u"The " + std::u16string(holder) + u" holds a character XML cannot carry.");
  return out;
}

}  // namespace zrstore

#endif  // ZRSTORE_STORE_ENTRY_H
