/*
 * Runs cmd_mkattr against the sample copy area and reads the stored attributes back from the
 * repository. The fixture makes two attribute types, one with a default and one without, and its
 * helpers fill the argument record and list an object's attributes as text. One test follows
 * values that are accepted, the other runs a table of refusals and checks that nothing was stored.
 */
#include "platform/vcstore/cmd/cmd_mkattr.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/view/area_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vcstore {
namespace {

class CmdMkattr : public SampleArea {
 protected:
  void SetUp() override {
    SampleArea::SetUp();
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& r = vob_handle_record(vobh_);
    status_ = make_type(r, kMtypeAttributeType, "Status", 4);
    count_ = make_type(r, kMtypeAttributeType, "Count", 1);
    // Count is left without a default, which the last refusal case depends on.
    set_attype_default(r, status_, "draft");
  }

  int mkattr(const std::vector<std::string>& names, const char* type, const char* value, bool pname = true,
             bool use_default = false, bool replace = false) {
    std::vector<const char*> list;
    // The list borrows the strings' memory, so names must outlive the call.
    for (const std::string& n : names) list.push_back(n.c_str());
    cmd_mkattr_args_t a{};
    a.kind = CMD_MKATTR_KIND;
    a.area = STG_HEAP_AREA;
    a.names = list.data();
    a.count = static_cast<int>(list.size());
    a.pname = pname ? 1 : 0;
    a.attr_type = type;
    a.value = value;
    a.use_default = use_default ? 1 : 0;
    a.replace = replace ? 1 : 0;
    // Emptied on each call so that a test can count the errors of that call alone.
    errors_.clear();
    return cmd_mkattr(&a);
  }
  // "<type>=<value>" of each attribute of the object.
  std::vector<std::string> attributes(long long object) {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& r = vob_handle_record(vobh_);
    std::vector<std::string> out;
    for (const AttributeRow& a : attributes_of(r, object))
      out.push_back(object_row(r, a.type).name + "=" + a.value);
    return out;
  }
  long long version(const char* id) {
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    return version_by_id(vob_handle_record(vobh_), hello_, id);
  }

  long long status_ = 0, count_ = 0;
};

// The plain path reaches /trunk/2, the version the view shows, while "^^" reaches the element, so
// Status and Count land on different objects. The third call passes both a value and use_default:
// "draft" is stored and "ignored" is not read.
TEST_F(CmdMkattr, ValuesGoOnVersionsElementsAndSelectedObjects) {
  ASSERT_EQ(mkattr({file_}, "Status", "\"reviewed\""), 0);
  EXPECT_EQ(attributes(version("/trunk/2")), std::vector<std::string>{"Status=reviewed"});
  EXPECT_EQ(mkattr({file_}, "Status", "\"again\""), TBS_ST_ERROR) << "a value held needs replace";
  ASSERT_EQ(mkattr({file_}, "Status", "\"ignored\"", true, true, true), 0);
  EXPECT_EQ(attributes(version("/trunk/2")), std::vector<std::string>{"Status=draft"});
  ASSERT_EQ(mkattr({file_ + "^^"}, "Count", "3"), 0);
  EXPECT_EQ(attributes(hello_), std::vector<std::string>{"Count=3"});
  ASSERT_EQ(mkattr({"vob:\\sample"}, "Status", "open", false), 0);
  // The selector named the repository itself, so its own object id is needed to read the value
  // back.
  vob_dbid_t vob_object = 0;
  ASSERT_EQ(vob_ob_get_wk_obj(vobh_, 1, &vob_object), 0);
  EXPECT_EQ(attributes(vob_object), std::vector<std::string>{"Status=open"});
}

// "three" is refused by the trial change, the other rows while names are resolved or the plan is
// built. The second row pairs a good path with a bad one, so it also shows that the good one stays
// untouched.
TEST_F(CmdMkattr, ARefusedValueOrNameChangesNothing) {
  struct Case {
    const char* title;
    std::vector<std::string> names;
    bool pname;
    const char* type;
    const char* value;
    bool use_default;
    int code;
  } cases[] = {
      {"not an integer", {file_ + "^^"}, true, "Count", "three", false, TBS_ST_INVALID},
      {"a path that names nothing", {file_, file_ + ".orig"}, true, "Count", "1", false, TBS_ST_NOT_FOUND},
      {"a selector that names nothing", {"vob:\\nothing"}, false, "Count", "1", false, TBS_ST_NOT_FOUND},
      {"no such attribute type", {file_}, true, "Nope", "1", false, TBS_ST_NOT_FOUND},
      {"a type without a default", {file_}, true, "Count", nullptr, true, TBS_ST_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(mkattr(c.names, c.type, c.value, c.pname, c.use_default), c.code);
    // One error per row, even where two names are given, because only the bad name is reported.
    EXPECT_EQ(errors_.size(), 1u);
    EXPECT_TRUE(attributes(version("/trunk/2")).empty());
    EXPECT_TRUE(attributes(hello_).empty());
  }
}

}  // namespace
}  // namespace vcstore
