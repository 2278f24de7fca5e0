// Base of every object of the change-request object model: objects are reference-counted and destroy
// themselves when their last reference is released.
#ifndef ZROBJMODEL_ZR_OBJECT_H
#define ZROBJMODEL_ZR_OBJECT_H

#include <atomic>

class ZRObject {
 public:
  virtual ~ZRObject();

  // The current number of references.
  virtual long GetRefCount() const;
  // Adds a reference; returns the new count.
  virtual long AddRef();
  // Drops a reference and destroys the object when none is left; returns the new count.
  virtual long Release();

  ZRObject(const ZRObject&) = delete;
  ZRObject& operator=(const ZRObject&) = delete;

 protected:
  // A new object has no reference yet: the first handle that takes it adds one.
  ZRObject();

 private:
  std::atomic<long> m_refs;
};

#endif
