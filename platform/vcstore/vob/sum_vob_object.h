// The SUM_ object model's repository objects: SUM_VobObject (a repository and an object id), and the
// file-system objects SUM_Element and SUM_Version, and SUM_Branch. Objects hold identities only and read
// the repository at each call; every method answers an int code.
#pragma once

#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/sum_oid.h"
#include "platform/vcstore/vob/vob_ob.h"

#include <cstdint>

class SUM_VobObject {
 public:
  SUM_VobObject() = default;
  SUM_VobObject(const SUM_Vob& vob, vob_dbid_t dbid) : vob_(vob.handle()), dbid_(dbid) {}
  SUM_VobObject(vob_vob_h_t vob, vob_dbid_t dbid) : vob_(vob), dbid_(dbid) {}

  bool is_null() const { return !vob_ || !dbid_; }
  vob_vob_h_t vob() const { return vob_; }
  vob_dbid_t dbid() const { return dbid_; }
  bool operator==(const SUM_VobObject& other) const { return vob_ == other.vob_ && dbid_ == other.dbid_; }
  int selector(SUM_String& out) const;
  int mtype(int* out) const;
  // 1 when this replica masters the object (a branch, an element's main branch, a version's branch).
  int has_local_mastership(int* answer) const;
  // The comment of the object's creation event (a checked-out version's: of its checkout event).
  int description(SUM_String& out) const;
  // The time of the same event, in seconds since 1970 (1002 when the object has none).
  int creation_time(int64_t* out) const;
  int oid(SUM_Oid& out) const;

 private:
  vob_vob_h_t vob_ = nullptr;
  vob_dbid_t dbid_ = 0;
};

class SUM_FileSystemObject : public SUM_VobObject {
 public:
  using SUM_VobObject::SUM_VobObject;
  // The path in the view's copy area; option bit 0x2 asks for the version extension (an element's path
  // then ends "^^", a version's always carries its id); bit 0x1000 (ours) names a version or branch by its
  // element's plain path.
  int pathname(const SUM_View& view, unsigned flags, SUM_String& out) const;
};

class SUM_Version;
class SUM_BranchType;

class SUM_Branch : public SUM_VobObject {
 public:
  using SUM_VobObject::SUM_VobObject;
  int pname(SUM_String& out) const;
  int latest(SUM_Version& out) const;
  // The branch's type (in sum_branch_stream.cpp).
  int branch_type(SUM_BranchType& out) const;
};

class SUM_Element : public SUM_FileSystemObject {
 public:
  using SUM_FileSystemObject::SUM_FileSystemObject;
  int main_branch(SUM_Branch& out) const;
  // The element's checkout in the view: 1002 when there is none.
  int checkout(const SUM_View& view, SUM_Version& out) const;
};

class SUM_Version : public SUM_FileSystemObject {
 public:
  using SUM_FileSystemObject::SUM_FileSystemObject;
  int element(SUM_Element& out) const;
  int branch(SUM_Branch& out) const;
  int predecessor(SUM_Version& out) const;
  int id_string(SUM_String& out) const;
  int is_checked_out(bool* answer) const;
  // The view a checked-out version is checked out to (1002 for a version that is not a checkout).
  int get_checked_out_to_view(SUM_View& out) const;
  // The first activity whose change set holds the version (1002 when none holds it); in sum_oxa.cpp.
  int activity(SUM_Activity& out) const;
  // The number that ends the version's id (0 for a branch's first version, -1 for a checkout); in
  // sum_branch_stream.cpp.
  int version_number(long* out) const;
};
