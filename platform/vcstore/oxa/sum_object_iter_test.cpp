// The iterators over Oxa lists and the component, folder, project and activity calls of the property
// requests, on the sample site's project repository.
#include "platform/vcstore/oxa/sum_object_iter.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/site/marlo_core_session.h"
#include "platform/vcstore/site/sample_home_test_support.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_selector.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace vcstore {
namespace {

// Each test runs as alice with the project repository \samplepvob open in pvob_. The selectors the
// tests pass to named carry no "@<tag>", so pvob_ supplies the repository they are looked up in.
class SumObjectIter : public SampleHomeTest {
 protected:
  void SetUp() override {
    SampleHomeTest::SetUp();
    act_as("alice");
    ASSERT_EQ(SUM_Vob::construct_from_pname_or_tag("\\samplepvob", 0, pvob_), 0);
  }
  void TearDown() override {
    // The variable belongs to the process, so a fail point one test sets would still be on in the
    // next. Clearing it here also covers a test that an ASSERT ends early.
    unsetenv("VCSTORE_FAIL");
    SampleHomeTest::TearDown();
  }
  template <class T>
  T named(const char* selector) {
    // A function that returns a value cannot use ASSERT, so a failed lookup is recorded against
    // the selector and the object goes back null; the calls made on it then fail in turn.
    T out;
    EXPECT_EQ(T::construct_from_selector(selector, pvob_, 0, out), 0) << selector;
    return out;
  }
  // The names an iterator walks, after a start that must succeed.
  template <class T>
  static std::vector<std::string> names(SUM_ObjectIter<T>* iter) {
    // Ownership is taken before the first check, so the iterator is deleted on every way out and
    // callers pass the raw pointer without deleting it.
    std::unique_ptr<SUM_ObjectIter<T>> owned(iter);
    std::vector<std::string> out;
    EXPECT_EQ(owned->start(), 0);
    EXPECT_EQ(owned->status(), 0);
    for (; !owned->at_end(); owned->advance()) {
      SUM_String name;
      EXPECT_EQ(owned->current().any_name(name), 0);
      out.push_back(name.string());
    }
    // Past the end, current must give a default object instead of reading beyond the list.
    EXPECT_TRUE(owned->current().is_null());
    return out;
  }

  SUM_Vob pvob_;
};

TEST_F(SumObjectIter, IteratorsWalkTheirLists) {
  using List = std::vector<std::string>;
  SUM_ComponentIter* components = nullptr;
  ASSERT_EQ(SUM_Component::list_components(pvob_, components), 0);
  EXPECT_EQ(names(components), (List{"sample"}));
  SUM_Vob plain;
  ASSERT_EQ(SUM_Vob::construct_from_pname_or_tag("\\sample", 0, plain), 0);
  // The iterator is made for this repository as well, and its start answers 0 with an empty list:
  // having no components is not a failure.
  ASSERT_EQ(SUM_Component::list_components(plain, components), 0);
  EXPECT_EQ(names(components), List{});

  SUM_Folder root;
  ASSERT_EQ(SUM_Folder::root_folder(pvob_, root), 0);
  SUM_FolderIter* folders = nullptr;
  ASSERT_EQ(root.subfolders(folders), 0);
  EXPECT_EQ(names(folders), (List{"Products"}));
  SUM_ProjectIter* projects = nullptr;
  ASSERT_EQ(named<SUM_Folder>("folder:Products").projects(projects), 0);
  EXPECT_EQ(names(projects), (List{"Sample", "Tracked"}));
  SUM_StreamIter* streams = nullptr;
  ASSERT_EQ(named<SUM_Project>("project:Sample").streams(streams), 0);
  // The vectors are compared element by element, so this pins the order of the list as well as its
  // members.
  EXPECT_EQ(names(streams), (List{"Sample_Integration", "alice_Sample_dev"}));
  SUM_ViewIter* views = nullptr;
  ASSERT_EQ(named<SUM_Stream>("stream:alice_Sample_dev").views(views), 0);
  EXPECT_EQ(names(views), (List{"alice_Sample_dev"}));

  // A start reads the list again; a start that fails leaves the walk at its end.
  ASSERT_EQ(named<SUM_Project>("project:Sample").streams(streams), 0);
  std::unique_ptr<SUM_StreamIter> again(streams);
  ASSERT_EQ(again->start(), 0);
  // This moves to position 1, alice_Sample_dev. The second start must go back to position 0, so
  // the name read below is Sample_Integration; a start that kept the position would give the other
  // stream.
  again->advance();
  ASSERT_EQ(again->start(), 0);
  SUM_String name;
  ASSERT_EQ(again->current().name(name), 0);
  EXPECT_STREQ(name.string(), "Sample_Integration");
  SUM_StreamIter* of_a_project = nullptr;
  const SUM_Stream not_a_project = named<SUM_Stream>("stream:alice_Sample_dev");
  // A project object is built on a stream's dbid. Making the iterator still succeeds, because
  // nothing is read until start, where the kind check answers TBS_ST_NOT_FOUND.
  ASSERT_EQ(SUM_Project(not_a_project.vob(), not_a_project.dbid()).streams(of_a_project), 0);
  std::unique_ptr<SUM_StreamIter> failing(of_a_project);
  EXPECT_EQ(failing->start(), TBS_ST_NOT_FOUND);
  EXPECT_EQ(failing->status(), TBS_ST_NOT_FOUND);
  EXPECT_TRUE(failing->at_end());
}

TEST_F(SumObjectIter, FoldersKnowTheirRootAndParent) {
  SUM_Folder root, parent;
  ASSERT_EQ(SUM_Folder::root_folder(pvob_, root), 0);
  bool is_root = false;
  ASSERT_EQ(root.is_root(&is_root), 0);
  EXPECT_TRUE(is_root);
  // The root answers a status here, so a caller walking upwards stops on TBS_ST_NOT_FOUND and need
  // not test for a null folder.
  EXPECT_EQ(root.parent_folder(parent), TBS_ST_NOT_FOUND);
  const SUM_Folder products = named<SUM_Folder>("folder:Products");
  ASSERT_EQ(products.is_root(&is_root), 0);
  EXPECT_FALSE(is_root);
  ASSERT_EQ(products.parent_folder(parent), 0);
  EXPECT_EQ(parent, root);
  const SUM_Project not_a_folder = named<SUM_Project>("project:Sample");
  EXPECT_EQ(SUM_Folder(not_a_folder.vob(), not_a_folder.dbid()).is_root(&is_root), TBS_ST_NOT_FOUND);
}

TEST_F(SumObjectIter, ComponentsGiveTheirRootElementAndInitialBaseline) {
  const SUM_Component component = named<SUM_Component>("component:sample");
  SUM_Element element;
  int unavailable = -1;
  ASSERT_EQ(component.crde(element, &unavailable), 0);
  EXPECT_EQ(unavailable, 0);
  SUM_Vob sample;
  ASSERT_EQ(SUM_Vob::construct_from_pname_or_tag("\\sample", 0, sample), 0);
  vob_dbid_t root = 0;
  vob_vob_h_t vob = nullptr;
  // The root element is resolved a second way, by its path, so that crde is compared with a value
  // it did not produce itself.
  ASSERT_EQ(vob_resolve_vob_obj("\\sample\\.^^", 0, 0, &vob, &root), 0);
  EXPECT_EQ(element, SUM_Element(sample.handle(), root));
  bool has = false;
  ASSERT_EQ(component.has_crde(&has), 0);
  EXPECT_TRUE(has);
  SUM_Baseline initial;
  ASSERT_EQ(component.initial_baseline(initial), 0);
  SUM_String name;
  ASSERT_EQ(initial.name(name), 0);
  EXPECT_STREQ(name.string(), "sample_INITIAL");

  // The element still holds the root from the call above. An unreachable repository must give
  // status 0, unavailable 1 and a null element, so this also proves that crde resets its output.
  setenv("VCSTORE_FAIL", "SUM_Component::crde.unavailable", 1);
  ASSERT_EQ(component.crde(element, &unavailable), 0);
  EXPECT_EQ(unavailable, 1);
  EXPECT_TRUE(element.is_null());
  const SUM_Stream not_a_component = named<SUM_Stream>("stream:alice_Sample_dev");
  EXPECT_EQ(SUM_Component(not_a_component.vob(), not_a_component.dbid()).crde(element, &unavailable),
            TBS_ST_NOT_FOUND);
}

TEST_F(SumObjectIter, ProjectsGiveTheRecordTheyAreBoundTo) {
  // The three parts start with filler text, so a part the call failed to write would show in the
  // comparisons.
  SUM_ZREntityID id("x", "y", "z");
  ASSERT_EQ(named<SUM_Project>("project:Tracked").bound_zr_entity_id(id, 1), 0);
  EXPECT_STREQ(id.display_name(), "Tracked");
  EXPECT_STREQ(id.entitydef_name(), "Project");
  EXPECT_STREQ(id.user_database_name(), "DEFCT");
  EXPECT_STREQ(id.connection_name(), "SAMPL");
  // The id still holds the values of Tracked. Sample is bound to no record, and the call must
  // empty the id instead of leaving the old one in place.
  ASSERT_EQ(named<SUM_Project>("project:Sample").bound_zr_entity_id(id, 1), 0);
  EXPECT_TRUE(id.is_null());
}

TEST_F(SumObjectIter, ChangeSetsTellWhenAVersionIsOutOfReach) {
  const SUM_Activity activity = named<SUM_Activity>("activity:fix_greeting");
  SUM_VersionList all, listed;
  // The overload without the flag gives the count that the flagged one must match while no
  // repository is out of reach.
  ASSERT_EQ(activity.change_set(all), 0);
  int incomplete = -1;
  ASSERT_EQ(activity.change_set(listed, &incomplete), 0);
  EXPECT_EQ(incomplete, 0);
  EXPECT_EQ(listed.count(), all.count());
  // The fail point raises the flag alone and the status stays 0, so a caller has to look at
  // incomplete to learn that the list may be short.
  setenv("VCSTORE_FAIL", "SUM_Activity::change_set.unavailable", 1);
  ASSERT_EQ(activity.change_set(listed, &incomplete), 0);
  EXPECT_EQ(incomplete, 1);
}

TEST_F(SumObjectIter, ObjectsGiveTheirCreationTimeAndOid) {
  const SUM_Stream stream = named<SUM_Stream>("stream:alice_Sample_dev");
  int64_t created = 0;
  ASSERT_EQ(stream.creation_time(&created), 0);
  EXPECT_GT(created, 1500000000);
  SUM_Oid oid;
  ASSERT_EQ(stream.oid(oid), 0);
  tbs_oid_t id;
  // The same oid is read through the repository call and turned to text, which checks both the
  // value and the form SUM_Oid prints.
  ASSERT_EQ(vob_obj_get_oid(stream.vob(), stream.dbid(), &id), 0);
  SUM_String text;
  ASSERT_EQ(oid.string(text), 0);
  char expected[TBS_UUID_STR_SIZE];
  EXPECT_STREQ(text.string(), tbs_oid_to_str(&id, expected));
  EXPECT_EQ(SUM_VobObject().creation_time(&created), TBS_ST_INVALID);
}

}  // namespace
}  // namespace vcstore
