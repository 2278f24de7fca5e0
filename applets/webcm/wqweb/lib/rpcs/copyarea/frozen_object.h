// The records a view-state digest gathers: one FrozenObject per loaded copy-area object, grouped under one
// FrozenObjectParent per folder.
#ifndef WQWEB_RPCS_FROZEN_OBJECT_H
#define WQWEB_RPCS_FROZEN_OBJECT_H

#include <string>
#include <vector>

#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/sum/sum_oid.h"

struct FrozenObjectParent;

struct FrozenObject {
  FrozenObjectParent* parent = nullptr;
  std::string name;  // the leaf, UTF-8
  SUM_Vob vob;
  SUM_Oid oid;
  int mtype = 0;  // 0 until fetched
  bool checked_out = false;
  std::string native_name;  // the leaf in the process's character set
};

struct FrozenObjectParent {
  FrozenObjectParent(const std::string* key, std::string path) : key(key), path(std::move(path)) {}
  virtual ~FrozenObjectParent() = default;

  const std::string* key;  // its key in the digest's map of parents: the folder's path, UTF-8, "/" separated
  std::vector<FrozenObject> objects;
  std::string path;  // the folder's path in the process's character set
};

#endif  // WQWEB_RPCS_FROZEN_OBJECT_H
