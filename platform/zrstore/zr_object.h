// Base of the counted objects of the session layer. A new object starts with no reference; the first
// ZRSmartPtr that takes it adds one, and the release that brings the count back to zero destroys it.
#pragma once

#include <atomic>

class ZRObject {
 public:
  virtual ~ZRObject();
  virtual long GetRefCount() const;
  virtual long AddRef();
  // Returns the count left; the object is gone when it returns 0.
  virtual long Release();

  ZRObject(const ZRObject&) = delete;
  ZRObject& operator=(const ZRObject&) = delete;

 protected:
  ZRObject() = default;

 private:
  std::atomic<long> refs_{0};
};
