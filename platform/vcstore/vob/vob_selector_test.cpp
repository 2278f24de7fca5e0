/*
 * Checks selectors first as pure text, then against a real repository and view. The text test
 * needs no fixture. The VobSelector fixture builds one folder, one file with one version, one
 * branch type and a loaded copy area, and its test resolves names to those objects and turns the
 * objects back into names.
 */
#include "platform/vcstore/vob/vob_selector.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/cmd/cmd_vob.h"
#include "platform/vcstore/site/site_test_support.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace vcstore {
namespace {

TEST(VobSelectorText, SelectorsAreMadeAndSplit) {
  struct Case {
    int kind;
    const char* name;
    const char* tag;
    const char* selector;
  } cases[] = {{4, "\\sample", nullptr, "vob:\\sample"},
               {14, "dev", "\\sample", "brtype:dev@\\sample"},
               {20, "REL1", "\\sample", "lbtype:REL1@\\sample"},
               {3, "42", "\\sample", "dbid:42@\\sample"},
               {36, "alice_dev", "\\samplepvob", "stream:alice_dev@\\samplepvob"},
               {41, "0a0b0c0d.01020304.0506.07:08:09:0a:0b:0c", nullptr,
                "vobuuid:0a0b0c0d.01020304.0506.07:08:09:0a:0b:0c"}};
  // A round trip: each selector is built, compared, and split again into the parts it came from. A
  // null tag has to come back as an empty string.
  for (const Case& c : cases) {
    char text[256], name[256], tag[256];
    ASSERT_EQ(vob_utl_create_objsel(c.kind, c.name, c.tag, sizeof text, text), 0);
    EXPECT_STREQ(text, c.selector);
    int kind = -1;
    ASSERT_EQ(vob_utl_parse_objsel(text, 0, &kind, sizeof name, name, sizeof tag, tag), 0);
    EXPECT_EQ(kind, c.kind);
    EXPECT_STREQ(name, c.name);
    EXPECT_STREQ(tag, c.tag ? c.tag : "");
  }
  int kind = -1;
  char name[256], tag[256];
  // A drive letter also stands before a colon, but "C" is no kind word, so the text is a path
  // name.
  ASSERT_EQ(vob_utl_parse_objsel("C:\\views\\a.c", 1, &kind, sizeof name, name, sizeof tag, tag), 0);
  EXPECT_EQ(kind, VOB_OBJSEL_PNAME);
  EXPECT_EQ(vob_utl_parse_objsel("", 0, &kind, sizeof name, name, sizeof tag, tag), TBS_ST_INVALID);
  EXPECT_EQ(vob_utl_parse_objsel("brtype:@\\sample", 0, &kind, sizeof name, name, sizeof tag, tag),
            TBS_ST_INVALID);
  EXPECT_EQ(vob_utl_create_objsel(99, "x", nullptr, sizeof name, name), TBS_ST_INVALID);
  // "brtype:dev@\sample" takes 18 characters and a terminator, far more than the 8 given.
  EXPECT_EQ(vob_utl_create_objsel(14, "dev", "\\sample", 8, name), TBS_ST_PATH_TOO_LONG);
  EXPECT_STREQ(vob_utl_objsel_kind_to_str(14), "brtype");
}

class VobSelector : public SiteTest {
 protected:
  // The order matters: the repository and view come first, then the objects, then the scope, and
  // the copy area is loaded last so that it picks up a.c in its first version.
  void SetUp() override {
    SiteTest::SetUp();
    act_as("alice");
    ASSERT_TRUE(make_test_vob("\\sample", &vobh_));
    root_ = home_ + "/views/v";
    ASSERT_EQ(make_view("v", root_), 0);
    // Held to the end of SetUp, over the model changes as well as the load.
    std::lock_guard<std::recursive_mutex> lock(site_mutex());
    const VobRecord& r = vob_handle_record(vobh_);
    // ensure_model supplies the parent for "src", which puts the folder at the top of the
    // repository.
    src_ = make_element(r, ensure_model(r), "src", kMtypeDirElement, "alice", "dev", 0775);
    file_ = make_element(r, src_, "a.c", kMtypeFileElement, "alice", "dev", 0664);
    v1_ = add_version(r, main_branch(r, file_), "", 0, {}, 100);
    brtype_ = make_type(r, kMtypeBranchType, "dev");
    ws_handle_t area = nullptr;
    ASSERT_EQ(ws_get_handle(root_.c_str(), 0, &area), 0);
    // The repository's tag without its backslash, as it appears in paths below the view's root.
    const char* scopes[] = {"sample"};
    ASSERT_EQ(ws_replace_scopes(area, scopes, 1, 1), 0);
    ws_free_handle(area);
    load_copy_area(root_);
  }
  vob_vob_h_t vobh_ = nullptr;
  std::string root_;
  long long src_ = 0, file_ = 0, v1_ = 0, brtype_ = 0;
};

TEST_F(VobSelector, NamesResolveToObjectsAndBack) {
  // Expected results by form of name: a type has no element, "^^/trunk/1" gives the version, a
  // bare "^^" the element, and a plain copy-area path the loaded version.
  struct Case {
    std::string name;
    long long dbid;
    long long element;
  } cases[] = {{"brtype:dev@\\sample", brtype_, 0},
               {"\\sample\\src\\a.c^^/trunk/1", v1_, file_},
               {"\\sample\\src\\a.c^^", file_, file_},
               {root_ + "/sample/src/a.c", v1_, file_},  // the version loaded there
               {root_ + "/sample/src/.^^", src_, src_},
               {"dbid:" + std::to_string(file_) + "@\\sample", file_, file_}};
  for (const Case& c : cases) {
    vob_vob_h_t vob = nullptr;
    vob_dbid_t dbid = 0, element = 0;
    int mtype = 0;
    ASSERT_EQ(cmd_resolve_general(c.name.c_str(), 0, 0, 0, &vob, &dbid, &element, &mtype, nullptr, nullptr,
                                  nullptr, nullptr),
              0)
        << c.name;
    EXPECT_EQ(vob, vobh_);
    EXPECT_EQ(static_cast<long long>(dbid), c.dbid) << c.name;
    EXPECT_EQ(static_cast<long long>(element), c.element) << c.name;
  }
  vob_vob_h_t vob = nullptr;
  vob_dbid_t dbid = 0;
  // Each name fails at a different step: an unknown type, an absent file, a version number that
  // does not exist, a path with ".." components and an unknown repository tag.
  for (const char* missing : {"brtype:nope@\\sample", "\\sample\\src\\b.c", "\\sample\\src\\a.c^^/trunk/9",
                              "\\sample\\..\\..\\etc\\passwd", "vob:\\nothere"})
    EXPECT_EQ(vob_resolve_vob_obj(missing, 1, 1, &vob, &dbid), TBS_ST_NOT_FOUND) << missing;
  // The path has no extension, yet the answer is the folder element and not a version of it.
  ASSERT_EQ(vob_resolve_nsdir((root_ + "/sample/src").c_str(), 1, 1, &vob, &dbid), 0);
  EXPECT_EQ(static_cast<long long>(dbid), src_);

  char text[1024];
  ASSERT_EQ(vob_obj_get_selector(vobh_, brtype_, sizeof text, text), 0);
  EXPECT_STREQ(text, "brtype:dev@\\sample");
  // 2818 is 0xB02, which includes 0x800 and 0x2. The object is a version, so the 0x800 rule for
  // elements not loaded does not apply and its own version id is kept.
  ASSERT_EQ(vob_obj_to_pname_flags(vobh_, v1_, "v", 0, 2818, sizeof text, text), 0);
  EXPECT_EQ(std::string(text), root_ + "/sample/src/a.c^^/trunk/1");
  // A folder with the extension gets "/." before "^^"; the file below, asked without it, gets the
  // plain path.
  ASSERT_EQ(vob_obj_to_pname(vobh_, src_, "v", 0, 1, sizeof text, text), 0);
  EXPECT_EQ(std::string(text), root_ + "/sample/src/.^^");
  ASSERT_EQ(vob_obj_to_pname(vobh_, file_, "v", 0, 0, sizeof text, text), 0);
  EXPECT_EQ(std::string(text), root_ + "/sample/src/a.c");
  // A branch type is neither element, version nor branch, so it has no path.
  EXPECT_EQ(vob_obj_to_pname(vobh_, brtype_, "v", 0, 0, sizeof text, text), TBS_ST_NOT_FOUND);
}

}  // namespace
}  // namespace vcstore
