/*
 * Decodes a download request and finds the file that holds the contents. xdr_operation takes the
 * target and a bounded chunk size; pathname later resolves that target by its type, through a
 * clear-text handle or the version's data record, and raises an exception when it cannot.
 */
#include "server/tav/wqrpc/messages/get_args.h"

#include "platform/vcstore/view/view_cltxt.h"
#include "platform/vcstore/vob/content/vob_ver_data.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/wqrpc/native_string.h"
#include "server/tav/wqrpc/wq_status.h"

#include "lib/pellutil/tav_exception.h"

namespace WqRpc {

bool_t GetArgs::xdr_operation(XDR* xdrs) {
  int size = 0;
  if (!xdr_target(xdrs) || !xdr_int(xdrs, &size)) return 0;
  // The size is checked in a local, so a refused value never reaches chunk_size_: 16777216 is
  // accepted, 16777217 is not.
  if (size < 1 || size > MAX_CHUNK_SIZE) return 0;
  chunk_size_ = size;
  return 1;
}

Kesh::UString GetArgs::arm_uri() {
  try {
    return target().uri();
  } catch (const Kesh::TAVException&) {
    // The URI is only a label for the call, so failing to build it gives an empty one instead of
    // an error.
    return Kesh::UString();
  }
}

namespace {

// Releases a clear-text handle on every path.
class CltxtHandle {
 public:
  CltxtHandle() = default;
  ~CltxtHandle() {
    if (handle_ != nullptr) view_cltxt_free_handle(&handle_);
  }
  // Not copyable: two owners would free the same handle twice.
  CltxtHandle(const CltxtHandle&) = delete;
  CltxtHandle& operator=(const CltxtHandle&) = delete;
  view_cltxt_handle_t* out() { return &handle_; }
  view_cltxt_handle_t get() const { return handle_; }

 private:
  view_cltxt_handle_t handle_ = nullptr;
};

}  // namespace

Kesh::UString GetArgs::pathname() {
  WqStatus status("GetArgs::pathname");
  if (type() == ARG_VIEW_RESIDENT_FILE) {
    Kesh::UString path;
    target().view_resident_object(path);
    NativeString native(path);
    CltxtHandle handle;
    status.status = view_cltxt_get_handle(native.get() != nullptr ? native.get() : "", handle.out());
    if (status.status != 0) status.raise(__FILE__, __LINE__);
    const char* name = nullptr;
    status.status = view_cltxt_get_pname(handle.get(), nullptr, &name);
    if (status.status != 0) status.raise(__FILE__, __LINE__);
    // The string is built before the handle's destructor runs at the end of this block.
    return Kesh::UString(name != nullptr ? name : "", "DEFAULT");
  }
  if (type() == ARG_FILE_VERSION) {
    SUM_Version version;
    target().version(version, false);
    // Zeroed and one byte longer than the 999 passed below, so the text stays terminated even when
    // all 999 are filled.
    char buffer[1000] = {};
    status.status = vob_ver_get_data(version.vob(), version.dbid(), 0, 999, buffer);
    if (status.status != 0) status.raise(__FILE__, __LINE__);
    return Kesh::UString(buffer, "DEFAULT");
  }
  TavRpc::InternalErrorException::raise(Kesh::UString(L"Target type not supported for this operation"));
}

}  // namespace WqRpc
