#include "platform/vcstore/vob/types/vob_type.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/sample_home_test_support.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/vob/vob_admin.h"
#include "platform/vcstore/vob/types/vob_brtype.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_resolve.h"
#include "platform/vcstore/vob/vob_selector.h"
#include "platform/vcstore/vob/types/vob_trigger.h"

#include <gtest/gtest.h>

#include <mutex>

namespace vcstore {
namespace {

class VobType : public SampleHomeTest {
 protected:
  void SetUp() override {
    SampleHomeTest::SetUp();
    act_as("alice");
  }
};

// The sample's label type REL2 is global with shared mastership (its fixture says so); types nobody set are
// ordinary and mastered by their type; an object that is no type has neither.
TEST_F(VobType, ScopeAndMasterKindOfTypes) {
  struct Case {
    const char* selector;
    int code;
    int globalness;
    int master_kind;
  };
  const Case cases[] = {
      {"lbtype:REL2@\\sample", 0, VOB_TYPE_SCOPE_GLOBAL, VOB_TYPE_MASTER_SHARED},
      {"lbtype:REL1@\\sample", 0, VOB_TYPE_SCOPE_NONE, VOB_TYPE_MASTER_BY_TYPE},
      {"brtype:dev@\\sample", 0, VOB_TYPE_SCOPE_NONE, VOB_TYPE_MASTER_BY_TYPE},
      {"eltype:file@\\sample", 0, VOB_TYPE_SCOPE_NONE, VOB_TYPE_MASTER_BY_TYPE},
      {"\\sample\\README^^", TBS_ST_INVALID, -1, -1},
      {"vob:\\sample", TBS_ST_INVALID, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    vob_vob_h_t vob = nullptr;
    vob_dbid_t dbid = 0;
    ASSERT_EQ(vob_resolve_vob_obj(c.selector, 0, 0, &vob, &dbid), 0);
    int globalness = -1, master_kind = -1;
    EXPECT_EQ(vob_type_get_globalness(vob, dbid, &globalness), c.code);
    EXPECT_EQ(vob_type_get_master_kind(vob, dbid, &master_kind), c.code);
    if (c.code == 0) {
      EXPECT_EQ(globalness, c.globalness);
      EXPECT_EQ(master_kind, c.master_kind);
    }
  }
  vob_vob_h_t vob = nullptr;
  ASSERT_EQ(vob_ob_tag_to_vobh("\\sample", &vob), 0);
  int value = 0;
  EXPECT_EQ(vob_type_get_globalness(vob, 999999, &value), TBS_ST_NOT_FOUND);
  EXPECT_EQ(vob_type_get_master_kind(vob, 1, nullptr), TBS_ST_INVALID);
}

// The type managers the element types store their versions with; a version answers its element's type.
TEST_F(VobType, ElementTypesNameTheirManager) {
  struct Case {
    const char* object;
    int code;
    const char* manager;
  };
  const Case cases[] = {
      {"eltype:directory@\\sample", 0, "directory"},
      {"eltype:text_file@\\sample", 0, "text_file_delta"},
      {"eltype:file@\\sample", 0, "binary_delta"},
      {"brtype:dev@\\sample", TBS_ST_INVALID, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object);
    vob_vob_h_t vob = nullptr;
    vob_dbid_t dbid = 0;
    ASSERT_EQ(vob_resolve_vob_obj(c.object, 0, 0, &vob, &dbid), 0);
    char name[256] = "";
    EXPECT_EQ(vob_type_find_mgr_name(vob, dbid, sizeof name, name), c.code);
    EXPECT_STREQ(name, c.manager);
  }
  vob_vob_h_t vob = nullptr;
  vob_dbid_t version = 0, element = 0, type = 0, element_type = 0;
  ASSERT_EQ(vob_resolve_vob_obj("\\sample\\src\\hello.c^^/trunk/2", 0, 0, &vob, &version), 0);
  ASSERT_EQ(vob_ver_get_elem(vob, version, &element), 0);
  ASSERT_EQ(vob_obj_get_type(vob, version, &type), 0);
  ASSERT_EQ(vob_obj_get_type(vob, element, &element_type), 0);
  EXPECT_NE(type, 0u);
  EXPECT_EQ(type, element_type);
  char small[4];
  EXPECT_EQ(vob_type_find_mgr_name(vob, type, sizeof small, small), TBS_ST_PATH_TOO_LONG);
}

// Branch types made for a client: occurrence, globalness and acquire are kept; names and ranges checked.
TEST_F(VobType, BranchTypesAreMadeWithTheirScope) {
  vob_vob_h_t vob = nullptr;
  ASSERT_EQ(vob_ob_tag_to_vobh("\\sample", &vob), 0);
  vob_event_info_t event{};
  char comment[] = "for the release";
  event.comment = comment;
  tbs_oid_t oid;
  ASSERT_EQ(
      vob_brtype_create(vob, "rel_fix", VOB_BRTYPE_PER_BRANCH, VOB_TYPE_SCOPE_GLOBAL, 1, 0, &event, &oid), 0);
  vob_dbid_t type = 0;
  ASSERT_EQ(vob_obj_resolve(vob, "rel_fix", 14, &type), 0);
  vob_dbid_t from_oid = 0;
  ASSERT_EQ(vob_obj_oid_to_dbid(vob, &oid, &from_oid), 0);
  EXPECT_EQ(from_oid, type);
  int occurrence = 0, acquire = 0, globalness = -1;
  ASSERT_EQ(vob_brtype_get_occurrence(vob, type, &occurrence, &acquire), 0);
  EXPECT_EQ(occurrence, VOB_BRTYPE_PER_BRANCH);
  EXPECT_EQ(acquire, 1);
  ASSERT_EQ(vob_type_get_globalness(vob, type, &globalness), 0);
  EXPECT_EQ(globalness, VOB_TYPE_SCOPE_GLOBAL);
  vob_event_info_t creation{};
  ASSERT_EQ(vob_obj_find_event(vob, type, 1, STG_HEAP_AREA, &creation), 0);
  EXPECT_STREQ(creation.comment, "for the release");
  EXPECT_STREQ(creation.user, "alice");
  stg_free(creation.comment);
  // An existing type ("dev" from the fixture) answers occurrence 1.
  vob_dbid_t dev = 0;
  ASSERT_EQ(vob_obj_resolve(vob, "dev", 14, &dev), 0);
  ASSERT_EQ(vob_brtype_get_occurrence(vob, dev, &occurrence, &acquire), 0);
  EXPECT_EQ(occurrence, VOB_BRTYPE_PER_ELEMENT);
  EXPECT_EQ(acquire, 0);
  struct Case {
    const char* name;
    int occurrence;
    int globalness;
  } refused[] = {{"rel_fix", 1, 0}, {"bad name", 1, 0}, {"x1", 0, 0},
                 {"x2", 4, 0},      {"x3", 1, 3},       {"x4", 1, -1}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vob_brtype_create(vob, c.name, c.occurrence, c.globalness, 0, 0, &event, nullptr),
              TBS_ST_INVALID);
  }
  EXPECT_EQ(vob_obj_resolve(vob, "x1", 14, &type), TBS_ST_NOT_FOUND);
}

// The source repository knows the administrative repository's global types: by name only in its type
// lists (id 0), found through its chain; a local copy of one, listed by name too, stands for it. A chain
// that comes back stops.
TEST_F(VobType, GlobalTypesAlongTheChainOfAdministrativeRepositories) {
  vob_vob_h_t sample = nullptr, admin = nullptr;
  ASSERT_EQ(vob_ob_tag_to_vobh("\\sample", &sample), 0);
  ASSERT_EQ(vob_ob_tag_to_vobh("\\sampleadmin", &admin), 0);
  vob_dbid_t global = 0;
  ASSERT_EQ(vob_type_lookup(admin, 20, "SITE_RELEASE", &global), 0);
  EXPECT_EQ(global, 2147483653ul);
  vob_dbid_t local = 0;
  EXPECT_EQ(vob_type_lookup(sample, 20, "SITE_RELEASE", &local), TBS_ST_NOT_FOUND);
  vob_vob_h_t found_vob = nullptr;
  vob_dbid_t found = 0;
  ASSERT_EQ(vob_utl_find_global_type("SITE_RELEASE", 20, sample, 1, &found_vob, &found), 0);
  EXPECT_EQ(found_vob, admin);
  EXPECT_EQ(found, global);
  EXPECT_EQ(vob_utl_find_global_type("REL1", 20, sample, 1, &found_vob, &found), TBS_ST_NOT_FOUND)
      << "REL1 is no global type";

  stg_area_t area = stg_create_area(0);
  vob_dbid_t* ids = nullptr;
  char** names = nullptr;
  int count = 0;
  ASSERT_EQ(cmd_utl_get_types(area, sample, 20, 0, &ids, &names, &count), 0);
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(names[2], "SITE_RELEASE");
  EXPECT_EQ(ids[2], 0ul);

  // A local copy: listed once, by name only, found here by its name and standing for the global type.
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    VobRecord r;
    ASSERT_TRUE(find_vob_by_tag("\\sample", r));
    local = static_cast<vob_dbid_t>(make_type(r, 20, "SITE_RELEASE"));
    set_type_scope(r, static_cast<long long>(local), VOB_TYPE_SCOPE_LOCAL, VOB_TYPE_MASTER_BY_TYPE);
  }
  ASSERT_EQ(cmd_utl_get_types(area, sample, 20, 0, &ids, &names, &count), 0);
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(names[2], "SITE_RELEASE");
  EXPECT_EQ(ids[2], 0ul);
  vob_dbid_t looked_up = 0;
  ASSERT_EQ(vob_type_lookup(sample, 20, "SITE_RELEASE", &looked_up), 0);
  EXPECT_EQ(looked_up, local);
  ASSERT_EQ(vob_type_find_gtype(sample, local, &found_vob, &found), 0);
  EXPECT_EQ(found_vob, admin);
  EXPECT_EQ(found, global);

  // A chain that comes back to where it started (a link the site builder never makes): the look-ups end.
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    VobRecord r, a;
    ASSERT_TRUE(find_vob_by_tag("\\sample", r));
    ASSERT_TRUE(find_vob_by_tag("\\sampleadmin", a));
    SqliteStmt q(
        site_db().handle(),
        "INSERT OR REPLACE INTO vob_admin (replica_uuid, admin_replica_uuid, made) VALUES (?1, ?2, 99)");
    q.bind_utf8(1, a.replica_uuid).bind_utf8(2, r.replica_uuid).run();
  }
  EXPECT_EQ(vob_utl_find_global_type("NO_SUCH_TYPE", 20, sample, 1, &found_vob, &found), TBS_ST_NOT_FOUND);
  ASSERT_EQ(cmd_utl_get_types(area, sample, 20, 0, &ids, &names, &count), 0);
  EXPECT_EQ(count, 3);
  stg_delete_area(area);
}

}  // namespace
}  // namespace vcstore
