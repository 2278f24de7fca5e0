// The SUM_ object model's type objects the callers convert repository objects to: branch types and label
// types. Each is a named object (its name is the type's name) over (repository, id); every call reads the
// repository and answers an int code.
#ifndef VCSTORE_SUM_TYPE_OBJECTS_H
#define VCSTORE_SUM_TYPE_OBJECTS_H

#include "platform/vcstore/oxa/sum_oxa.h"

class SUM_BranchType : public SUM_NamedObject {
 public:
  using SUM_NamedObject::SUM_NamedObject;
};

class SUM_LabelType : public SUM_NamedObject {
 public:
  using SUM_NamedObject::SUM_NamedObject;
  // The label type a selector ("lbtype:REL1@\sample") names; a selector without a repository is looked up
  // in `vob` when that is not null. 1002 when there is none, 1072 for an object that is no label type.
  static int construct_from_selector(const char* selector, const SUM_Vob& vob, SUM_LabelType& out);
};

#endif  // VCSTORE_SUM_TYPE_OBJECTS_H
