// Kesh::Pname: a path name that splits itself into leaf and parent directory on demand. Both the backslash
// and the slash are separators everywhere.
#ifndef KESH_PNAME_H
#define KESH_PNAME_H

#include "lib/pellutil/ustring.h"

namespace Kesh {

class Pname {
 public:
  Pname();
  Pname(const UString& path);
  Pname(const Pname& other);
  Pname& operator=(const Pname& other);   // path and caches
  Pname& operator=(const UString& path);  // a new path, empty caches

  const UString& path() const { return path_; }
  // The parts after and before the last separator. A parent that is a lone separator counts as empty, so
  // "/x" and "//x" have the leaf "x" and no parent. A path ending in a separator has an empty leaf.
  const UString& leaf() const;
  const UString& parent_dir() const;

  // Removes one trailing separator.
  void strip_trailing_separator();

 private:
  void split() const;

  UString path_;
  mutable UString leaf_;
  mutable UString parent_;
};

}  // namespace Kesh

#endif  // KESH_PNAME_H
