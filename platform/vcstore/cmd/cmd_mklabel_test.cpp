/*
 * Runs the label command against a sample copy area and reads the outcome back through the label
 * type's own list of versions, not through the command's return code alone. The fixture makes the
 * label type REL, fills the argument record and turns the labelled versions into strings that a
 * test can compare whole. The tests cover placing and moving a label, and the rule that one
 * failing name leaves every element unlabelled.
 */
#include "platform/vcstore/cmd/cmd_mklabel.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/view/area_test_support.h"
#include "platform/vcstore/vob/sum/sum_type_objects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vcstore {
namespace {

class CmdMklabel : public SampleArea {
 protected:
  void SetUp() override {
    SampleArea::SetUp();
    // The repository's records are read and changed under the site mutex, here and in the test
    // that sets a lock.
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& r = vob_handle_record(vobh_);
    rel_ = make_type(r, kMtypeLabelType, "REL");
    other_path_ = root_ + "/sample/src/other.c";
  }

  int mklabel(const std::vector<std::string>& names, const char* version = nullptr, bool replace = false,
              bool recurse = false, const char* type = "REL") {
    std::vector<const char*> list;
    // The record gets pointers into the caller's strings, so names must outlive the call, as a
    // reference parameter does here.
    for (const std::string& n : names) list.push_back(n.c_str());
    cmd_mklabel_args_t a{};
    a.kind = CMD_MKLABEL_KIND;
    a.area = STG_HEAP_AREA;
    a.names = list.data();
    a.count = static_cast<int>(list.size());
    a.version = version;
    a.label_type = type;
    a.recurse = recurse ? 1 : 0;
    a.replace = replace ? 1 : 0;
    // Cleared for each call, so a test that counts errors sees those of its latest call only.
    errors_.clear();
    return cmd_mklabel(&a);
  }
  // The version ids that carry the label, element by element, read through the label type.
  std::vector<std::string> labelled() {
    SUM_LabelType type;
    EXPECT_EQ(SUM_LabelType::construct_from_selector("lbtype:REL@\\sample", SUM_Vob(), 0, type), 0);
    SUM_VersionIter* iter = nullptr;
    EXPECT_EQ(type.labeled_versions(iter), 0);
    std::vector<std::string> out;
    // Without an iterator the expectation above has already failed the test; returning here avoids
    // a null dereference.
    if (!iter) return out;
    EXPECT_EQ(iter->start(), 0);
    for (; !iter->at_end(); iter->advance()) {
      SUM_Element element;
      SUM_String path, id;
      EXPECT_EQ(iter->current().element(element), 0);
      EXPECT_EQ(iter->current().id_string(id), 0);
      // Element id and version id are joined without a separator, since the version id begins with
      // a slash: element 12 at /trunk/2 gives "12/trunk/2". The at() helper builds the same form.
      out.push_back(std::to_string(element.dbid()) + id.string());
    }
    delete iter;
    return out;
  }
  std::string at(long long element, const char* id) { return std::to_string(element) + id; }

  long long rel_ = 0;
  std::string other_path_;
};

TEST_F(CmdMklabel, ALabelIsPutOnceAndMovedOnlyWithReplace) {
  ASSERT_EQ(mklabel({file_}), 0);
  EXPECT_EQ(labelled(), std::vector<std::string>{at(hello_, "/trunk/2")});
  // The same version again changes nothing; another one needs replace.
  EXPECT_EQ(mklabel({file_}), 0);
  // The label sits on /trunk/2 and replace is off, so the check pass refuses and the label stays
  // where it was.
  EXPECT_EQ(mklabel({file_}, "/trunk/1"), TBS_ST_ERROR);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "Label \"REL\" is already on \"" + file_ + "\" version \"/trunk/2\"\n");
  EXPECT_EQ(labelled(), std::vector<std::string>{at(hello_, "/trunk/2")});
  ASSERT_EQ(mklabel({file_}, "/trunk/1", true), 0);
  // One entry, not two: the move took the label off /trunk/2.
  EXPECT_EQ(labelled(), std::vector<std::string>{at(hello_, "/trunk/1")});
  // A folder with recurse: elements without the version asked for are passed over.
  ASSERT_EQ(mklabel({root_ + "/sample/src"}, "\\trunk\\dev\\LATEST", true, true), 0);
  // Only hello.c has a dev branch, so other.c adds neither an entry nor an error.
  EXPECT_EQ(labelled(), std::vector<std::string>{at(hello_, "/trunk/dev/1")});
}

TEST_F(CmdMklabel, OneFailingNameLeavesEveryElementAsItWas) {
  {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    LockRow row;
    row.by = "admin";
    // The lock lasts for the whole test, but only the case that names other.c meets it.
    set_lock(vob_handle_record(vobh_), other_, row);
  }
  struct Case {
    const char* title;
    std::vector<std::string> names;
    const char* version;
    const char* type;
    int code;
  } cases[] = {
      {"a name that names nothing",
       {file_, root_ + "/sample/src/missing.c"},
       nullptr,
       "REL",
       TBS_ST_NOT_FOUND},
      {"an element without the version", {file_}, "/trunk/9", "REL", TBS_ST_NOT_FOUND},
      {"a locked element", {file_, other_path_}, nullptr, "REL", TBS_ST_OBJECT_LOCKED},
      {"a repository without the label type", {file_}, nullptr, "NOPE", TBS_ST_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(mklabel(c.names, c.version, false, false, c.type), c.code);
    // In the cases with two names the first is fit for labelling, so one error and an empty list
    // show that it was held back because of the second.
    EXPECT_EQ(errors_.size(), 1u);
    EXPECT_TRUE(labelled().empty());
  }
  // Comes after the table because the checkout changes which version file_ shows, and the cases
  // above need the checked-in one.
  ASSERT_EQ(checkout(file_), 0);
  EXPECT_EQ(mklabel({file_}), TBS_ST_INVALID) << "a checked-out version";
  EXPECT_TRUE(labelled().empty());
}

}  // namespace
}  // namespace vcstore
