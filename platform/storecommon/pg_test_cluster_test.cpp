// The tests' private PostgreSQL cluster: reached through TAV_TEST_PG over its socket with the password from
// its owner-only password file, and through nothing else. The cluster script makes one from any folder a
// checkout may lie in.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/storecommon/pg_own_cluster_test_support.h"

namespace {

struct PgConnCloser {
  void operator()(PGconn* conn) const { PQfinish(conn); }
};
using PgConnPtr = std::unique_ptr<PGconn, PgConnCloser>;

std::string test_conninfo() {
  const char* conninfo = std::getenv("TAV_TEST_PG");
  return conninfo == nullptr ? std::string() : conninfo;
}

// The folder a path names once every link on the way is followed: the cluster's folder may be reached
// through a link (a build folder too deep for a socket's path, or one the server's user cannot pass).
std::string resolved(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return "unresolved " + path;
  std::string text = real;
  std::free(real);
  return text;
}

std::string show(PGconn* conn, const char* setting) {
  PGresult* result =
      PQexecParams(conn, "SELECT current_setting($1)", 1, nullptr, &setting, nullptr, nullptr, 0);
  std::string value = PQresultStatus(result) == PGRES_TUPLES_OK ? PQgetvalue(result, 0, 0) : "?";
  PQclear(result);
  return value;
}

TEST(PgTestClusterTest, ServesItsSocketOnlyWithThePasswordFromAnOwnerOnlyFile) {
  const std::string conninfo = test_conninfo();
  if (conninfo.empty()) GTEST_SKIP() << "the PostgreSQL server programs are not installed";

  PgConnPtr conn(PQconnectdb(conninfo.c_str()));
  ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK) << PQerrorMessage(conn.get());
  EXPECT_EQ(show(conn.get(), "listen_addresses"), "");
  EXPECT_EQ(std::string(PQhost(conn.get())).front(), '/');
  EXPECT_EQ(resolved(show(conn.get(), "unix_socket_directories")), resolved(PQhost(conn.get())));
  EXPECT_EQ(show(conn.get(), "password_encryption"), "scram-sha-256");

  struct stat info {};
  const std::string folder = resolved(PQhost(conn.get()));
  ASSERT_EQ(stat((folder + "/pgpass").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_uid, geteuid());

  // Without the password file the server refuses the same user.
  PgConnPtr without(PQconnectdb((conninfo + " passfile=/dev/null").c_str()));
  EXPECT_NE(PQstatus(without.get()), CONNECTION_OK);
}

// A checkout in a folder only its owner may enter (a clone in root's home, when the tests run as root and the
// server as an unprivileged user), and one far too deep for a socket's path (107 bytes), its names holding
// blanks: the script, run from a build folder there as ctest runs it, makes a cluster the tests reach through
// a short link of its own, says nothing while it does, and leaves nothing behind. Reached on its deep
// folder's own path, the cluster is refused at its start, naming that path, never started where no client
// connects.
TEST(PgTestClusterTest, AClusterMadeFromAnyCheckoutFolderIsReachedAndLeavesNothing) {
  const std::string why = storecommon::PgOwnCluster::unavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  struct Case {
    const char* what;
    const char* checkout;  // below the closed folder
    bool socket_link;
    bool reached;
  };
  const std::string deep = "/a clone of the checkout/" + std::string(100, 'd') + "/tav server";
  const Case cases[] = {
      {"a closed folder", "/checkout", true, true},
      {"a deep closed folder", deep.c_str(), true, true},
      {"a deep closed folder without a link", deep.c_str(), false, false},
  };
  for (const Case& c : cases) {
    std::string home = std::filesystem::temp_directory_path().string() + "/tav_closed_home.XXXXXX";
    ASSERT_NE(mkdtemp(home.data()), nullptr);  // 0700
    const std::string build = home + c.checkout + "/build/asan";
    std::filesystem::create_directories(build + "/var");
    std::string placed;
    {
      storecommon::PgOwnCluster cluster(build + "/var/pgtest", build, c.socket_link);
      if (c.reached) {
        EXPECT_TRUE(cluster.started()) << c.what << ": " << cluster.why();
        EXPECT_EQ(cluster.said(), "") << c.what;
        PgConnPtr conn(PQconnectdb(cluster.conninfo().c_str()));
        EXPECT_EQ(PQstatus(conn.get()), CONNECTION_OK) << c.what << ": " << PQerrorMessage(conn.get());
      } else {
        EXPECT_FALSE(cluster.started()) << c.what;
        EXPECT_NE(
            cluster.why().find("the folder's path is too long for a socket (name a short link in /tmp): " +
                               build + "/var/pgtest\n"),
            std::string::npos)
            << c.what << ": " << cluster.why();
      }
      placed = resolved(cluster.folder());
    }
    EXPECT_FALSE(std::filesystem::exists(placed)) << c.what << ": " << placed;
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
  }
}

}  // namespace
