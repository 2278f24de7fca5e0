// The service table and command-line splitting of the service control manager.
#include "platform/svcmgr/svc_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A quoted part keeps its blanks, so "/opt/my tools/zrrpc" stays one word. The two blanks in
// "/bin/x  a" make no empty word between them, while a bare pair of quotes does make one.
TEST(SvcManager, CommandLinesSplitAtBlanksOutsideQuotes) {
  struct Case {
    std::string line;
    std::vector<std::string> words;
  } cases[] = {
      {"\"/opt/my tools/zrrpc\" -start_service -port 2345",
       {"/opt/my tools/zrrpc", "-start_service", "-port", "2345"}},
      {"/bin/x  a", {"/bin/x", "a"}},
      {"\"\" b", {"", "b"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(svcmgr::split_command_line(c.line), c.words) << c.line;
  }
}

TEST(SvcManager, TableKeepsServicesAcrossManagers) {
  // mkdtemp writes the folder's real name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/svcmgr_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  // The manager directory comes from this variable, so it is set before the manager is opened;
  // otherwise the test would work on the user's own table.
  setenv("ZRSVCMGR_DIR", pattern, 1);
  svcmgr::ServiceManager* manager = svcmgr::open_manager();
  ASSERT_NE(manager, nullptr);
  svcmgr::Service* made =
      svcmgr::create_service(manager, "A", "Service A", svcmgr::SERVICE_AUTO_START, "\"/x y\" -z");
  ASSERT_NE(made, nullptr);
  svcmgr::close_service(made);
  EXPECT_EQ(svcmgr::create_service(manager, "A", "again", 2, "/x"), nullptr);
  // errno is read straight after the failed call, before another library call can change it.
  EXPECT_EQ(errno, EEXIST);
  // A name that starts with a dot is refused with EINVAL too, like an empty name or one with a
  // slash or tab.
  for (const char* bad : {"", "a/b", "a\tb", ".hidden"}) {
    EXPECT_EQ(svcmgr::create_service(manager, bad, "d", 2, "/x"), nullptr) << bad;
    EXPECT_EQ(errno, EINVAL) << bad;
  }
  svcmgr::Service* opened = svcmgr::open_service(manager, "A");
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(svcmgr::service_command_line(opened), "\"/x y\" -z");
  EXPECT_EQ(svcmgr::service_display_name(opened), "Service A");
  svcmgr::ServiceStatus status;
  // The service was never started, so the query succeeds and reports stopped, and the stop control
  // below finds no process to reach.
  EXPECT_TRUE(svcmgr::query_service_status(opened, status));
  EXPECT_EQ(status.state, svcmgr::SERVICE_STOPPED);
  EXPECT_FALSE(svcmgr::control_service(opened, svcmgr::SERVICE_CONTROL_STOP, status));
  EXPECT_EQ(errno, ESRCH);
  EXPECT_TRUE(svcmgr::delete_service(opened));
  // Deleting the service does not release the handle; it is still closed here.
  svcmgr::close_service(opened);
  EXPECT_EQ(svcmgr::open_service(manager, "A"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  svcmgr::close_manager(manager);
  unsetenv("ZRSVCMGR_DIR");
  // rmdir removes only an empty folder, so the table and the lock file go first.
  for (const char* file : {"services.table", "services.lock"}) {
    unlink((std::string(pattern) + "/" + file).c_str());
  }
  rmdir(pattern);
}

}  // namespace
