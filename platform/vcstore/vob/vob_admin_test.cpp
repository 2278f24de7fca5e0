/*
 * Checks administration links, global types and predefined types on three small repositories,
 * where \c1 and \c2 both name \adm. SetUp makes the links and types through the C++ functions, and
 * the tests then ask mostly through the C entry points. One test follows the links, as look-ups
 * and as hyperlinks; one compares what each repository lists with what the look-ups find; the last
 * tells built-in types from one made afterwards. The ids are compared together with a repository
 * handle, because an id has meaning only inside its own repository.
 */
#include "platform/vcstore/vob/vob_admin.h"

#include "platform/vcstore/base/stg.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/sample_home_test_support.h"
#include "platform/vcstore/vob/sum/sum_vob_object.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_test_support.h"
#include "platform/vcstore/vob/types/vob_trigger.h"
#include "platform/vcstore/vob/types/vob_type.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vcstore {
namespace {

// An administration repository \adm with the global label type G and the plain label type P; \c1 and \c2
// name it, \c1 holds a local copy of G and a label type L of its own.
class VobAdmin : public SampleHomeTest {
 protected:
  void SetUp() override {
    SampleHomeTest::SetUp();
    act_as("admin");
    ASSERT_TRUE(make_test_vob("\\adm", &adm_));
    ASSERT_TRUE(make_test_vob("\\c1", &c1_));
    ASSERT_TRUE(make_test_vob("\\c2", &c2_));
    // The C++ functions below are called directly, without with_record, so the test takes the site
    // lock itself.
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& adm = vob_handle_record(adm_);
    // \c1 is linked before \c2, and the hyperlink test expects the two ends in this order.
    set_admin_vob(vob_handle_record(c1_), adm);
    set_admin_vob(vob_handle_record(c2_), adm);
    global_ = make_type(adm, kMtypeLabelType, "G");
    set_type_scope(adm, global_, VOB_TYPE_SCOPE_GLOBAL, VOB_TYPE_MASTER_BY_TYPE);
    plain_ = make_type(adm, kMtypeLabelType, "P");
    // The copy is made by hand as a type plus a local scope, the same two steps
    // local_copy_of_global_type takes, so \c1 holds one while \c2 does not.
    copy_ = make_type(vob_handle_record(c1_), kMtypeLabelType, "G");
    set_type_scope(vob_handle_record(c1_), copy_, VOB_TYPE_SCOPE_LOCAL, VOB_TYPE_MASTER_BY_TYPE);
    own_ = make_type(vob_handle_record(c1_), kMtypeLabelType, "L");
  }

  // The types cmd_utl_get_types lists: (name, id) in order.
  std::vector<std::pair<std::string, vob_dbid_t>> types(vob_vob_h_t vob, int kind, int flags) {
    stg_area_t area = stg_create_area(0);
    vob_dbid_t* ids = nullptr;
    char** names = nullptr;
    // A failed call leaves -1, so the loop does not touch the arrays.
    int count = -1;
    std::vector<std::pair<std::string, vob_dbid_t>> out;
    EXPECT_EQ(cmd_utl_get_types(area, vob, kind, flags, &ids, &names, &count), 0);
    // The names are copied into strings here because the area that holds them is deleted before
    // the return.
    for (int i = 0; i < count; ++i) out.emplace_back(names[i], ids[i]);
    stg_delete_area(area);
    return out;
  }
  static std::string tag_of(vob_vob_h_t vob) {
    char tag[256] = "";
    EXPECT_EQ(vob_ob_get_tag(vob, 0, sizeof tag, tag), 0);
    return tag;
  }
  static vob_dbid_t vob_object(vob_vob_h_t vob) {
    vob_dbid_t dbid = 0;
    EXPECT_EQ(vob_ob_get_wk_obj(vob, VOB_WK_VOB_OBJECT, &dbid), 0);
    return dbid;
  }

  vob_vob_h_t adm_ = nullptr, c1_ = nullptr, c2_ = nullptr;
  // global_ and plain_ are ids in \adm, copy_ and own_ ids in \c1; they must not be used with
  // another handle.
  long long global_ = 0, plain_ = 0, copy_ = 0, own_ = 0;
};

// The chain of administration repositories: direct and head look-ups, the question whether a repository
// administers others, links that would close a circle, and the links as hyperlinks of type 35 between the
// repository objects.
TEST_F(VobAdmin, RepositoriesNameTheirAdministrationRepository) {
  // \adm names nobody, so it is not found directly (flag 0) but is its own head (flag 1). For \c1
  // both flags give \adm, since the chain has one link.
  struct Case {
    vob_vob_h_t vob;
    int flags;
    int code;
    vob_vob_h_t admin;
  } cases[] = {
      {c1_, 0, 0, adm_},
      {c1_, 1, 0, adm_},
      {adm_, 0, TBS_ST_NOT_FOUND, nullptr},
      {adm_, 1, 0, adm_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(tag_of(c.vob) + " flags " + std::to_string(c.flags));
    vob_vob_h_t admin = nullptr;
    EXPECT_EQ(vob_ob_get_admin_vob(c.vob, c.flags, &admin), c.code);
    EXPECT_EQ(admin, c.admin);
  }
  int answer = -1;
  EXPECT_EQ(vob_ob_is_admin_vob(adm_, &answer), 0);
  EXPECT_EQ(answer, 1);
  // `answer` still holds 1 from \adm, so reading 0 afterwards shows that the call wrote it.
  EXPECT_EQ(vob_ob_is_admin_vob(c1_, &answer), 0);
  EXPECT_EQ(answer, 0);
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    // The head above \c1 is \adm, the would-be client, so the link is refused; the next line is
    // refused because both uuids are the same.
    EXPECT_THROW(set_admin_vob(vob_handle_record(adm_), vob_handle_record(c1_)), VcsError);
    EXPECT_THROW(set_admin_vob(vob_handle_record(adm_), vob_handle_record(adm_)), VcsError);
  }
  vob_vob_h_t still = nullptr;
  EXPECT_EQ(vob_ob_get_admin_vob(adm_, 0, &still), TBS_ST_NOT_FOUND) << "a refused link is not made";

  std::vector<SUM_VobObject> ends;
  // Direction 0 gives the repositories that name this one, here two; direction 1, asked of \c2
  // below, gives the one it names.
  ASSERT_EQ(SUM_VobObject(adm_, vob_object(adm_)).hyperlinked_objects(VOB_WK_ADMIN_VOB_HLTYPE, 0, ends), 0);
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(ends[0], SUM_VobObject(c1_, vob_object(c1_)));
  EXPECT_EQ(ends[1], SUM_VobObject(c2_, vob_object(c2_)));
  ASSERT_EQ(SUM_VobObject(c2_, vob_object(c2_)).hyperlinked_objects(VOB_WK_ADMIN_VOB_HLTYPE, 1, ends), 0);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0], SUM_VobObject(adm_, vob_object(adm_)));
  // A label type is not a repository object and has no such links. `ends` still held \adm, so the
  // empty list also shows that the old result is dropped.
  ASSERT_EQ(SUM_VobObject(adm_, static_cast<vob_dbid_t>(global_)).hyperlinked_objects(35, 0, ends), 0);
  EXPECT_TRUE(ends.empty());
}

// What each repository can use: its own types by id, global types (and local copies of them) without an
// id, which the look-ups then find in the repository that defines them.
TEST_F(VobAdmin, GlobalTypesAreListedWithoutIdAndFoundAbove) {
  using List = std::vector<std::pair<std::string, vob_dbid_t>>;
  const auto id = [](long long dbid) { return static_cast<vob_dbid_t>(dbid); };
  // G comes with id 0 although \c1 holds copy_, while L, its own type, has its real id.
  EXPECT_EQ(types(c1_, kMtypeLabelType, 0), (List{{"G", 0}, {"L", id(own_)}}));
  EXPECT_EQ(types(c1_, kMtypeLabelType, CMD_UTL_TYPES_LOCAL_ONLY), (List{{"L", id(own_)}}));
  // \c2 holds no types of its own here: G is seen from above, and P is not because it is not
  // global.
  EXPECT_EQ(types(c2_, kMtypeLabelType, 0), (List{{"G", 0}}));
  EXPECT_EQ(types(adm_, kMtypeLabelType, 0), (List{{"G", id(global_)}, {"P", id(plain_)}}));
  for (int kind : {CMD_UTL_TYPES_REPLICA, CMD_UTL_TYPES_ACTIVITY, CMD_UTL_TYPES_STATE}) {
    EXPECT_TRUE(types(c1_, kind, 0).empty()) << kind;
  }
  stg_area_t area = stg_create_area(0);
  vob_dbid_t* ids = nullptr;
  char** names = nullptr;
  int count = 0;
  // Kind 1 is not a kind this call lists, so it is refused instead of giving an empty list.
  EXPECT_EQ(cmd_utl_get_types(area, c1_, 1, 0, &ids, &names, &count), TBS_ST_INVALID);
  stg_delete_area(area);

  vob_dbid_t found = 0;
  EXPECT_EQ(vob_type_lookup(c1_, kMtypeLabelType, "G", &found), 0);
  EXPECT_EQ(found, id(copy_));
  // This look-up does not climb: G is global in \adm, but \c2 has no copy of it.
  EXPECT_EQ(vob_type_lookup(c2_, kMtypeLabelType, "G", &found), TBS_ST_NOT_FOUND);
  EXPECT_EQ(vob_type_lookup(c2_, kMtypeBranchType, "", &found), TBS_ST_INVALID);

  vob_vob_h_t where = nullptr;
  // From \c2 the search takes one step up and returns the id in \adm, not the id of the copy in
  // \c1.
  EXPECT_EQ(vob_utl_find_global_type("G", kMtypeLabelType, c2_, 1, &where, &found), 0);
  EXPECT_EQ(where, adm_);
  EXPECT_EQ(found, id(global_));
  // P exists in \adm but is not global, and G exists only as a label type, so neither name alone
  // is enough.
  EXPECT_EQ(vob_utl_find_global_type("P", kMtypeLabelType, c2_, 1, &where, &found), TBS_ST_NOT_FOUND);
  EXPECT_EQ(vob_utl_find_global_type("G", kMtypeBranchType, c2_, 1, &where, &found), TBS_ST_NOT_FOUND);

  EXPECT_EQ(vob_type_find_gtype(c1_, id(copy_), &where, &found), 0);
  EXPECT_EQ(where, adm_);
  EXPECT_EQ(found, id(global_));
  // A type without a definition above it is answered with itself and its own repository.
  EXPECT_EQ(vob_type_find_gtype(c1_, id(own_), &where, &found), 0);
  EXPECT_EQ(where, c1_);
  EXPECT_EQ(found, id(own_));
}

// L is made in SetUp, after the repository and its root folder, so its id lies past the range
// vob_obj_is_predefined accepts. The other three are made with the repository.
TEST_F(VobAdmin, PredefinedTypesAreThoseEveryRepositoryIsMadeWith) {
  struct Case {
    int kind;
    const char* name;
    int predefined;
  } cases[] = {{kMtypeBranchType, "trunk", 1},
               {kMtypeHyperlinkType, "Merge", 1},
               {kMtypeElementType, "text_file", 1},
               {kMtypeLabelType, "L", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vob_dbid_t type = 0;
    ASSERT_EQ(vob_type_lookup(c1_, c.kind, c.name, &type), 0);
    int answer = -1;
    EXPECT_EQ(vob_obj_is_predefined(c1_, type, &answer), 0);
    EXPECT_EQ(answer, c.predefined);
  }
  int answer = 0;
  // An id the repository does not hold is an error, not the answer 0.
  EXPECT_EQ(vob_obj_is_predefined(c1_, 999999, &answer), TBS_ST_NOT_FOUND);
}

}  // namespace
}  // namespace vcstore
