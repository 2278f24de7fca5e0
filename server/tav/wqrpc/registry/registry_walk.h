// A walk over the entries of one kind in a region, batch by batch (up to 100 entries a call), for the
// listings that are written while their reply is encoded. Each batch has a message redirector of its own,
// which collects what the registry reports about the batch's entries. The entries not yet handed out and an
// open cursor are released when the walk goes, also when the encoding stops early.
#ifndef WQRPC_REGISTRY_REGISTRY_WALK_H
#define WQRPC_REGISTRY_REGISTRY_WALK_H

#include "lib/pellutil/ustring.h"
#include "platform/vcstore/base/sum_imsg_redirector.h"
#include "platform/vcstore/site/rgy.h"

#include <memory>

namespace WqRpc {

class RegistryWalk {
 public:
  static constexpr int BATCH = 100;

  RegistryWalk(int kind, const char* region) : kind_(kind), region_(region) {}
  ~RegistryWalk();
  RegistryWalk(const RegistryWalk&) = delete;
  RegistryWalk& operator=(const RegistryWalk&) = delete;

  // The next entry, now the caller's; false at the end of the entries or when a registry call failed.
  bool next(rgy_entry_t& out);
  // Whether the walk ended on a failing registry call.
  bool failed() const { return failed_; }
  // The messages collected for the current batch.
  Kesh::UString batch_messages() const;

 private:
  void drop_batch();

  int kind_;
  const char* region_;
  rgy_cursor_t cursor_ = nullptr;
  bool started_ = false;
  bool done_ = false;
  bool failed_ = false;
  rgy_entry_t entries_[BATCH] = {};
  int count_ = 0;
  int position_ = 0;
  std::unique_ptr<SUM_ImsgRedirector> batch_redirector_;
};

}  // namespace WqRpc

#endif
