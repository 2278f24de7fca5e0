// The SUM_ object model's type objects the callers convert repository objects to: branch types and label
// types. Each is a named object (its name is the type's name) over (repository, id); every call reads the
// repository and answers an int code.
#ifndef VCSTORE_SUM_TYPE_OBJECTS_H
#define VCSTORE_SUM_TYPE_OBJECTS_H

#include "platform/vcstore/oxa/sum_object_iter.h"
#include "platform/vcstore/oxa/sum_oxa.h"

// Lists and iterators over the repository objects the type objects hand out.
using SUM_ElementList = SUM_ObjectList<SUM_Element>;
using SUM_VersionIter = SUM_ObjectIter<SUM_Version>;

class SUM_BranchType : public SUM_NamedObject {
 public:
  using SUM_NamedObject::SUM_NamedObject;
  // A branch type selector ("brtype:dev@\sample"); a plain name is looked up in `vob` (a null repository
  // then finds nothing: 1002). 1002 for a selector of another kind or of no object; `flags` is kept for the
  // callers.
  static int construct_from_selector(const char* selector, const SUM_Vob& vob, int flags,
                                     SUM_BranchType& out);
  // The development stream that works on this branch type: the stream of the type's name in a project
  // repository one of whose components has its root in the type's repository (1002 when there is none, as
  // for "trunk"); in sum_branch_stream.cpp.
  int stream(SUM_Stream& out) const;
};

class SUM_LabelType : public SUM_NamedObject {
 public:
  using SUM_NamedObject::SUM_NamedObject;
  // A label type selector ("lbtype:REL1@\sample"); a plain name is looked up in `vob` (a null repository
  // then finds nothing: 1002). 1002 for a selector of another kind or of no object; `flags` is kept for the
  // callers.
  static int construct_from_selector(const char* selector, const SUM_Vob& vob, int flags, SUM_LabelType& out);
  // The versions that carry the label, one per element, in the order of their elements' ids.
  int labeled_versions(SUM_VersionList& out) const;
  // The same as an iterator (new, not started; 0), owned by the caller.
  int labeled_versions(SUM_VersionIter*& out) const;
};

#endif  // VCSTORE_SUM_TYPE_OBJECTS_H
