/*
 * Splits a path at its last separator when a part is asked for, and keeps both parts in mutable
 * caches. Assigning a new path clears them, as a leaf left from the old path would stop split from
 * running again. A path with an empty leaf is split again on each call, with the same result.
 */
#include "lib/pellutil/pname.h"

namespace Kesh {

namespace {

bool is_separator(UChar c) { return c == u'\\' || c == u'/'; }

}  // namespace

Pname::Pname() = default;

Pname::Pname(const UString& path) : path_(path) {}

Pname::Pname(const Pname& other) = default;

Pname& Pname::operator=(const Pname& other) = default;

Pname& Pname::operator=(const UString& path) {
  path_ = path;
  leaf_.clear();
  parent_.clear();
  return *this;
}

const UString& Pname::leaf() const {
  split();
  return leaf_;
}

const UString& Pname::parent_dir() const {
  split();
  return parent_;
}

void Pname::split() const {
  // The cache counts as filled while the leaf is not empty.
  if (path_.empty() || !leaf_.empty()) {
    return;
  }
  const unsigned int backslash = path_.find_last(u'\\');
  const unsigned int slash = path_.find_last(u'/');
  unsigned int at = UString::npos;
  if (backslash != UString::npos && (slash == UString::npos || backslash > slash)) {
    at = backslash;
  } else if (slash != UString::npos) {
    at = slash;
  }
  if (at == UString::npos) {
    leaf_ = path_;
    parent_.clear();
    return;
  }
  parent_ = path_.substr(0, at);
  leaf_ = path_.substr(at + 1);
  // For "//x" the cut is at index 1 and the parent "/" is dropped; for "a//x" the parent "a/"
  // stays.
  if (parent_.length() == 1 && is_separator(parent_[0])) {
    parent_.clear();
  }
}

void Pname::strip_trailing_separator() {
  if (!path_.empty() && is_separator(path_[path_.length() - 1])) {
    path_.erase(path_.length() - 1, 1);
    leaf_.clear();
    parent_.clear();
  }
}

}  // namespace Kesh
