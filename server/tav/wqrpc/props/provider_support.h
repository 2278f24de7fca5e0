// What the repository-object and view providers share: the check of a library status through the
// operation's status record, the refusals of a put, the checked casts of put values, the storage area of one
// property, and the failure of a property that needs a view.
#ifndef WQRPC_PROPS_PROVIDER_SUPPORT_H
#define WQRPC_PROPS_PROVIDER_SUPPORT_H

#include "platform/vcstore/base/stg.h"
#include "server/tav/tavrpc/props/base_prop_value.h"
#include "server/tav/wqrpc/wq_status.h"

#include "lib/pellutil/ustring.h"

#include <cstdint>

// Keeps the library status `call` in the status record and raises the record's failure, naming this place,
// when it is not 0.
#define WQRPC_CHECK(status, call)                                 \
  do {                                                            \
    (status).status = (call);                                     \
    if ((status).status != 0) (status).raise(__FILE__, __LINE__); \
  } while (0)

namespace WqRpc {

// Reasons of the refused puts and fetches.
enum ProviderReason {
  REASON_VALUE_KIND_UNKNOWN = 17,  // a version's property asked of a symbolic link
  REASON_VALUE_ABSENT = 31,        // a put without a value of a supported property
  REASON_PUT_NOT_SUPPORTED = 64,
};

// Kesh::TAVException with the reason, the nil message and log level 2.
[[noreturn]] void raise_reason(int reason);
// The first step of every put: a value-less value (100015) is refused, with reason 31 when the property is
// one the provider supports, else 64.
void refuse_absent_value(const TavRpc::BasePropValue& value, bool supported);

// The value as a PropValue<T> (the program's checked cast naming `name`, reason 40 and program message 38
// for another class), marked used.
template <class T>
T& checked_put_value(TavRpc::BasePropValue& value, const char* name);

// Fails the operation (status 0, reason 71) with program message 103, "Cannot evaluate this property
// without a view context".
[[noreturn]] void raise_no_view_context(WqStatus& status, const char* file, int line);

// A storage area of the libraries for one property, deleted with the object.
class PropertyArea {
 public:
  PropertyArea();
  ~PropertyArea();
  PropertyArea(const PropertyArea&) = delete;
  PropertyArea& operator=(const PropertyArea&) = delete;
  stg_area_t get() const { return area_; }
  operator stg_area_t() const { return area_; }

 private:
  stg_area_t area_;
};

// The text of a library buffer converted from the server code page.
Kesh::UString native_text(const char* text);

// The last segment of a path (either separator); the whole path when it has none.
std::string last_segment(const char* path);

}  // namespace WqRpc

#include "server/tav/tavrpc/props/prop_value.h"
#include "server/tav/wqrpc/procedure_glue.h"

namespace WqRpc {

template <class T>
T& checked_put_value(TavRpc::BasePropValue& value, const char* name) {
  auto* typed = checked_args_cast<TavRpc::PropValue<T>>(&value, name);
  value.mark_used();
  return typed->value();
}

}  // namespace WqRpc

#endif
