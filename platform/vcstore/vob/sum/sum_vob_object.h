// The SUM_ object model's repository objects: SUM_VobObject (a repository and an object id), and the
// file-system objects SUM_Element and SUM_Version, and SUM_Branch. Objects hold identities only and read
// the repository at each call; every method answers an int code.
#ifndef VCSTORE_SUM_VOB_OBJECT_H
#define VCSTORE_SUM_VOB_OBJECT_H

#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/sum/sum_oid.h"
#include "platform/vcstore/vob/vob_ob.h"

#include <cstdint>
#include <vector>

class SUM_Activity;
class SUM_BranchType;
class SUM_Hyperlink;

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
  // The object's type (vob_obj_get_type).
  int type(vob_dbid_t* out) const;
  // 1 when this replica masters the object (a branch, an element's main branch, a version's branch).
  int has_local_mastership(int* answer) const;
  // The comment of the object's creation event (a checked-out version's: of its checkout event).
  int description(SUM_String& out) const;
  // The time of the same event, in seconds since 1970 (1002 when the object has none).
  int creation_time(int64_t* out) const;
  int oid(SUM_Oid& out) const;
  // Whether the object holds a lock (cmd_lock), and whether it is obsolete (locked as obsolete).
  int is_locked(bool* answer) const;
  int is_obsolete(bool* answer) const;

  // ---- The version tree's questions (sum_vob_tree.cpp)
  int metatype(int* out) const { return mtype(out); }
  // Whether the repository holds an object of this id.
  int exists(bool* answer) const;
  // 1 when the object is locked (whatever its exempt users), else 0.
  int is_locked(int* answer) const;
  // 1 when the object is marked obsolete, else 0.
  int is_obsolete(int* answer) const;
  // As has_local_mastership above; when another replica masters the object, `master` is that replica and
  // `here` this one, else both stay null.
  int has_local_mastership(bool* local, SUM_VobObject& master, SUM_VobObject& here) const;
  // The hyperlinks of the type that is well-known object `link_kind` (13 the merge arrows) starting from the
  // object (direction 1) or ending at it (0), in the order they were made (none for an object the repository
  // does not hold); 1072 for another direction.
  int hyperlinks(int link_kind, int direction, std::vector<SUM_Hyperlink>& out) const;
  // The objects at the other end of those hyperlinks, in the same order. For the AdminVOB type 35 on a
  // repository object (vob_admin.h): direction 0 the repository objects of the repositories that name this
  // one, 1 that of the one it names; none for other objects.
  int hyperlinked_objects(int link_kind, int direction, std::vector<SUM_VobObject>& out) const;

  // The property requests' calls (sum_vob_props.cpp).
  // Replaces the comment `description` reads; the second text is kept for the callers. The object's owner,
  // its repository's owner or an administrator (1006); 1021 when it is locked, 1042 when it is mastered
  // elsewhere.
  int set_description(const SUM_String& text, const char* second = nullptr) const;
  // The universal selector: the object's selector with its repository named by the replica's uuid
  // ("activity:fix@vobuuid:<uuid>") instead of its tag, so that it holds in every region.
  int univ_selector(SUM_String& out) const;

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

class SUM_Branch : public SUM_VobObject {
 public:
  using SUM_VobObject::SUM_VobObject;
  int pname(SUM_String& out) const;
  int latest(SUM_Version& out) const;
  int branch_type(SUM_BranchType& out) const;
};

class SUM_Element : public SUM_FileSystemObject {
 public:
  using SUM_FileSystemObject::SUM_FileSystemObject;
  int main_branch(SUM_Branch& out) const;
  // The element's checkout in the view: 1002 when there is none.
  int checkout(const SUM_View& view, SUM_Version& out) const;
  // Whether the element is the root directory element of a component of a project repository.
  int is_crde(bool* answer) const;
};

class SUM_Version : public SUM_FileSystemObject {
 public:
  using SUM_FileSystemObject::SUM_FileSystemObject;
  // The object as a version (a file or folder version, a checkout among them): 1072 for another kind.
  static int convert(const SUM_VobObject& object, SUM_Version& out);
  int element(SUM_Element& out) const;
  int branch(SUM_Branch& out) const;
  int predecessor(SUM_Version& out) const;
  int id_string(SUM_String& out) const;
  int is_checked_out(bool* answer) const;
  // The view a checked-out version is checked out to (1002 for a version that is not a checkout).
  int get_checked_out_to_view(SUM_View& out) const;

  // ---- The version tree's questions (sum_vob_tree.cpp)
  // The number on its branch (-1 for a checked-out version).
  int version_number(long* out) const;
  // The first activity whose change set holds the version (1002 when none holds it); in sum_oxa.cpp.
  int activity(SUM_Activity& out) const;
  // The version of the element the view of that tag selects: the view's checkout of the element, else the
  // version its copy area has loaded, else the one its rules select; 1002 when it selects none.
  static int construct_from_element(const SUM_Element& element, const SUM_String& view_tag, SUM_Version& out);
};

// A hyperlink between two objects of a repository.
class SUM_Hyperlink : public SUM_VobObject {
 public:
  using SUM_VobObject::SUM_VobObject;
  // The object at the end the direction names: 1 the end the link goes to, 0 the one it comes from.
  int obj_util(int direction, SUM_VobObject& out) const;
};

#endif  // VCSTORE_SUM_VOB_OBJECT_H
