#include "platform/vcstore/view/copy_area_confine.h"

#include "platform/vcstore/site/site_test_support.h"
#include "platform/vcstore/vob/vob_read_snapshot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace vcstore {
namespace {

namespace fs = std::filesystem;

// A root "area" holding a folder, a file, a link to that folder and a link out of the root; "outside" beside
// it, and "by_link", a link to the root from elsewhere.
class PathLeavesCopyArea : public SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    root_ = home_ + "/area";
    fs::create_directories(root_ + "/src/lib");
    fs::create_directories(home_ + "/outside");
    fs::create_directories(home_ + "/area2");
    std::ofstream(root_ + "/src/a.c") << "a\n";
    fs::create_directory_symlink(root_ + "/src", root_ + "/in_link");
    fs::create_directory_symlink(home_ + "/outside", root_ + "/out_link");
    fs::create_directory_symlink(root_, home_ + "/by_link");
  }
  std::string root_;
};

// Each path (below the home) against the root "area", outside any read snapshot scope and inside one, where
// the root's resolved form is worked out once and the names below it one by one.
TEST_F(PathLeavesCopyArea, APathLeavesThroughLinksAndParentNamesAloneInsideAScopeAsOutside) {
  struct Case {
    const char* path;
    bool leaves;
  } cases[] = {
      {"area", false},
      {"area/", false},
      {"area/src/a.c", false},
      {"area/src/lib", false},
      {"area/src/a.c/x", false},
      {"area/in_link", false},
      {"area/src/not/yet/made", false},
      {"area/not_made", false},
      {"area/src/lib/not_made", false},
      {"area/in_link/not/made", false},
      {"area/out_link/not/made", true},
      {"area/not_made/.vcsarea", true},
      {"area/.vcsarea/not_made", true},
      {"area/src/../src/a.c", false},
      {"area/in_link/a.c", false},
      {"area/in_link/../src", false},
      {"area/src/..", false},
      {"area/..", true},
      {"area/src/../../outside", true},
      {"area/out_link", true},
      {"area/out_link/x", true},
      {"area/out_link/../area", false},
      {"area/not_made/../../outside", true},
      {"area2/x", true},
      {"outside", true},
      {"by_link/src/a.c", false},
      {"by_link/out_link", true},
  };
  for (bool in_scope : {false, true}) {
    std::unique_ptr<VobReadSnapshot> scope(in_scope ? new VobReadSnapshot : nullptr);
    for (const Case& c : cases) {
      EXPECT_EQ(path_leaves_copy_area(home_ + "/" + c.path, root_), c.leaves)
          << c.path << (in_scope ? " in a scope" : "");
    }
    EXPECT_FALSE(path_leaves_copy_area(root_ + "/src/a.c", root_ + "/"))
        << "a root with a trailing separator";
    EXPECT_FALSE(path_leaves_copy_area(home_ + "/by_link/src", home_ + "/by_link")) << "a root by a link";
  }
}

// A folder of the root found plain earlier in a scope and replaced by a link out of it is seen as the link.
TEST_F(PathLeavesCopyArea, ALinkMadeInsideTheScopeIsFollowed) {
  const VobReadSnapshot scope;
  EXPECT_FALSE(path_leaves_copy_area(root_ + "/src/lib/x.c", root_));
  fs::remove_all(root_ + "/src/lib");
  fs::create_directory_symlink(home_ + "/outside", root_ + "/src/lib");
  EXPECT_TRUE(path_leaves_copy_area(root_ + "/src/lib/x.c", root_));
}

// Inside a step an answer that a path stays inside is reused, until the server changes names in the area or
// the step ends; a refusal is never reused. Outside a step each check looks afresh.
TEST_F(PathLeavesCopyArea, AStepReusesAnAnswerOnlyUntilTheServerChangesTheAreaOrTheStepEnds) {
  const std::string path = root_ + "/src/lib/x.c";
  auto swap_in_link = [&](const std::string& target) {
    fs::remove_all(root_ + "/src/lib");
    fs::create_directory_symlink(target, root_ + "/src/lib");
  };
  const VobReadSnapshot scope;
  {
    const ConfinedPathsStep step;
    EXPECT_FALSE(path_leaves_copy_area(path, root_));
    swap_in_link(home_ + "/outside");
    EXPECT_FALSE(path_leaves_copy_area(path, root_)) << "the step's answer";
    forget_confined_paths();
    EXPECT_TRUE(path_leaves_copy_area(path, root_)) << "after a change of the server";
    swap_in_link(root_ + "/src");
    EXPECT_FALSE(path_leaves_copy_area(path, root_)) << "a refusal is looked at again";
    swap_in_link(home_ + "/outside");
  }
  EXPECT_TRUE(path_leaves_copy_area(path, root_)) << "after the step";
  {
    const ConfinedPathsStep step;
    EXPECT_TRUE(path_leaves_copy_area(path, root_)) << "in the next step";
    EXPECT_TRUE(path_leaves_copy_area(path, root_)) << "a refusal is never kept";
  }
}

}  // namespace
}  // namespace vcstore
