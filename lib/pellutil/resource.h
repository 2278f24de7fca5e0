// Kesh::Resource: the base of everything an exception or a message argument can name.
#ifndef KESH_RESOURCE_H
#define KESH_RESOURCE_H

#include "lib/pellutil/ustring.h"

namespace Kesh {

class Resource {
 public:
  Resource();
  Resource(const Resource& other);
  Resource& operator=(const Resource& other);
  virtual ~Resource();

  // The family of the resource; it picks the wire encoder (1 for the change-request server's resources,
  // 3 for the version-control server's).
  virtual int kind() const = 0;
  // The resource's selector text; printed when the resource is a message argument.
  virtual UString selector() const = 0;
  // A heap copy of the same dynamic type, owned by the caller.
  Resource* clone() const { return clone_impl(); }

 protected:
  virtual Resource* clone_impl() const = 0;
};

}  // namespace Kesh

#endif  // KESH_RESOURCE_H
