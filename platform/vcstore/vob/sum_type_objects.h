// The SUM_ object model's type objects the callers convert repository objects to: branch types and label
// types. Each is a named object (its name is the type's name) over (repository, id); every call reads the
// repository and answers an int code.
#ifndef VCSTORE_SUM_TYPE_OBJECTS_H
#define VCSTORE_SUM_TYPE_OBJECTS_H

#include "platform/vcstore/oxa/sum_oxa.h"

class SUM_BranchType : public SUM_NamedObject {
 public:
  using SUM_NamedObject::SUM_NamedObject;
  // The development stream that works on this branch type: the stream of the type's name in a project
  // repository one of whose components has its root in the type's repository (1002 when there is none, as
  // for "trunk"); in sum_branch_stream.cpp.
  int stream(SUM_Stream& out) const;
};

class SUM_LabelType : public SUM_NamedObject {
 public:
  using SUM_NamedObject::SUM_NamedObject;
};

#endif  // VCSTORE_SUM_TYPE_OBJECTS_H
