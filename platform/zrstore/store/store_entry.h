// The frame of every entry point of the object model: the store lock is held for the whole call (exclusive
// for a call that changes anything, shared for one that only reads), and a failure of the storage
// underneath leaves as the failure kind of the layer that was called.
//
// An entry point may take the read frame when it, and everything it calls, changes nothing: no row of a
// file, no member of an object another thread may hold (the session, a record, a result set's cursor), no
// cache filled on first use, and it keeps no statement open past its return. Reads of one object by two
// threads then run at once as well. Everything else takes the exclusive frame.
#ifndef ZRSTORE_STORE_ENTRY_H
#define ZRSTORE_STORE_ENTRY_H

#include "platform/storecommon/store_db.h"
#include "platform/storecommon/store_text.h"
#include "platform/zrstore/store/store_fault.h"
#include "platform/zrstore/store/store_lock.h"
#include "platform/zrstore/store/zr_store_config.h"
#include "platform/zrstore/zr_exceptions.h"

#include <new>
#include <string>
#include <utility>

namespace zrstore {

// What a failure's detail adds (StoreError::detail: the database server's host, port and login, a password
// file's path) goes to the operator, on standard error and into the log, never to the client.
inline void report_store_detail(const StoreError& e) {
  if (!e.detail().empty()) zr_store_report_home_problem(e.operator_text());
}

inline std::u16string store_failure_text(const StoreError& e) {
  report_store_detail(e);
  return u"The change-request store failed: " + from_utf8(e.what());
}

// The frames take the name of the function that calls them (GetWorkspaceMgr) as the entry point's name for
// the test aid of store_fault.h.

// For the metadata and user-data layer (Ad...): failures are PaMsgException.
template <class Guard = StoreGuard, class F>
auto ad_entry(F&& body, const char* entry = __builtin_FUNCTION()) -> decltype(body()) {
  try {
    Guard guard;
    fault_point(entry);
    return body();
  } catch (const StoreError& e) {
    throw PaMsgException(zr_msg::kStoreFailure, store_failure_text(e));
  }
}

template <class F>
auto ad_read_entry(F&& body, const char* entry = __builtin_FUNCTION()) -> decltype(body()) {
  return ad_entry<StoreReadGuard>(std::forward<F>(body), entry);
}

// For the session layer (ZR...): failures are ZRException, those of the metadata layer included.
template <class Guard = StoreGuard, class F>
auto zr_entry(F&& body, const char* entry = __builtin_FUNCTION()) -> decltype(body()) {
  try {
    Guard guard;
    fault_point(entry);
    return body();
  } catch (const StoreError& e) {
    throw ZRException(zr_msg::kStoreFailure, store_failure_text(e));
  } catch (const PaMsgException& e) {
    const PaMessage* first = e.GetExcpMsg().First();
    throw ZRException(first ? first->GetID() : zr_msg::kStoreFailure, e.GetMessageText());
  }
}

template <class F>
auto zr_read_entry(F&& body, const char* entry = __builtin_FUNCTION()) -> decltype(body()) {
  return zr_entry<StoreReadGuard>(std::forward<F>(body), entry);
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
