// The temporary files of zrrpc through the real program: a server ended by kill -9 while it holds uploads
// leaves its folder behind, and the next server's start removes that folder, and nothing else.
#include "server/tav/zrrpc/calls/change_wire_test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class UploadsAfterAKill : public zrrpc_test::SampleServer {};

TEST_F(UploadsAfterAKill, TheNextStartRemovesTheFolderOfTheKilledServerAlone) {
  const std::string folder = zrrpc_test::target_by_names(45, {"Defect", "DEFCT00000002", "Attachments"});
  for (const char* user : {"alice", "bob"}) {
    const std::string session = login(user);
    for (const char* name : {"one.txt", "two.txt"}) {
      const Made made = made_of(make_attachment(session, folder, name, "", std::string(5000, *name), 4096));
      ASSERT_EQ(made.handle.size(), 16u) << user << " " << name;
    }
  }
  const std::string tmp = tmp_->path();
  const std::string dead = std::to_string(server_->pid());
  server_->kill_now();
  const std::vector<std::string> held = zrrpc_test::temporary_names(tmp);
  ASSERT_EQ(held.size(), 4u) << "an upload folder for each attachment held";
  for (const std::string& name : held) EXPECT_EQ(name.rfind("zrrpc_tmp_" + dead + "_", 0), 0u) << name;

  // Beside it: the folder of a process that runs (this one), a link named like a dead server's folder that
  // leads to a folder of the test's, and a file so named. All of them stay, and what the link leads to.
  const std::string alive = "zrrpc_tmp_" + std::to_string(getpid()) + "_live";
  fs::create_directories(tmp + "/" + alive);
  std::ofstream(tmp + "/" + alive + "/kept") << "kept";
  zrrpc_test::TempDir outside("zrrpc-outside");
  std::ofstream(outside.path() + "/kept") << "kept";
  const std::string link = "zrrpc_tmp_" + dead + "_link", file = "zrrpc_tmp_" + dead + "_file";
  fs::create_directory_symlink(outside.path(), tmp + "/" + link);
  std::ofstream(tmp + "/" + file) << "kept";

  zrrpc_test::SampleServerProcess next({"TMPDIR=" + tmp, "TMP=" + tmp, "TEMP=" + tmp});
  ASSERT_TRUE(next.started()) << next.standard_error();
  std::vector<std::string> names = zrrpc_test::folder_names(tmp);
  for (std::string& name : names)
    if (name.rfind("zrrpc_tmp_" + std::to_string(next.pid()) + "_", 0) == 0) name = "(its own)";
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected{"(its own)", alive, file, link};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_TRUE(fs::exists(tmp + "/" + alive + "/kept"));
  EXPECT_TRUE(fs::exists(outside.path() + "/kept"));

  // The new server serves.
  zrrpc_test::RpcConnection connection;
  ASSERT_TRUE(connection.connect_to("127.0.0.1", next.port()));
  zrrpc_test::RpcReply reply;
  EXPECT_TRUE(connection.call(1, 0, "", reply));
  fs::remove_all(tmp + "/" + alive);
  fs::remove(tmp + "/" + link);
  fs::remove(tmp + "/" + file);
}

}  // namespace
