// Two processes writing to one installation on the server at once (zrstore_test_writer), one of them killed
// with SIGKILL at a moment drawn from the seed while the other goes on: every commit a writer was told of is
// stored, an edit read before the other's commit is refused as stale instead of overwriting it, a record's
// values and its history land together, new records get ids of their own and a name is given once.
// STORE_WRITERS_SEED replays a run (the seed is printed).
#include "platform/storecommon/store_text.h"
#include "platform/zrstore/records/ad_entity.h"
#include "platform/zrstore/session/ad_session.h"
#include "platform/zrstore/store/test_home.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace zrstore {
namespace {

const int kSharedRecords[] = {10, 11};

unsigned long long writers_seed() {
  const char* given = std::getenv("STORE_WRITERS_SEED");
  if (given != nullptr && *given != '\0') return std::strtoull(given, nullptr, 10);
  return (static_cast<unsigned long long>(std::random_device()()) << 32) | std::random_device()();
}

// A writer process with its standard input (closed to stop it) and output (its answers, line by line).
struct WriterProcess {
  pid_t pid = -1;
  int input = -1;
  int output = -1;
  std::string partial;
  std::vector<std::string> lines;
  bool ended = false;

  void start(const std::string& home, int writer, unsigned long long seed) {
    int in[2];
    int out[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const std::string number = std::to_string(writer);
    const std::string seed_text = std::to_string(seed);
    pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::execl(ZRSTORE_TEST_WRITER, ZRSTORE_TEST_WRITER, home.c_str(), number.c_str(), seed_text.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    input = in[1];
    output = out[0];
  }

  void stop() {
    if (input >= 0) ::close(input);
    input = -1;
  }

  // Reads what is there; complete lines only count.
  void read_some() {
    char buffer[4096];
    const ssize_t n = ::read(output, buffer, sizeof buffer);
    if (n <= 0) {
      ended = true;
      ::close(output);
      output = -1;
      return;
    }
    partial.append(buffer, static_cast<size_t>(n));
    size_t end;
    while ((end = partial.find('\n')) != std::string::npos) {
      lines.push_back(partial.substr(0, end));
      partial.erase(0, end + 1);
    }
  }

  // The exit status once it ended.
  int wait() {
    stop();
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    return status;
  }

  ~WriterProcess() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (input >= 0) ::close(input);
    if (output >= 0) ::close(output);
  }
};

// Whether a word is a writer's token: "w", digits, "r", digits ("w1r7").
bool is_token(const std::string& word) {
  const size_t r = word.find('r');
  auto digits = [&](size_t from, size_t to) {
    return to > from && word.find_first_not_of("0123456789", from) >= to;
  };
  return word.size() > 3 && word[0] == 'w' && r != std::string::npos && digits(1, r) &&
         digits(r + 1, word.size());
}

// The words of a Description that are writers' tokens.
std::vector<std::string> tokens_of(const std::string& text) {
  std::vector<std::string> tokens;
  std::istringstream words(text);
  std::string word;
  while (words >> word)
    if (is_token(word)) tokens.push_back(word);
  return tokens;
}

TEST(ConcurrentWriters, TwoProcessesLoseNoAcknowledgedCommitAndOneGoesOnAfterTheOtherIsKilled) {
  if (!TestHome::on_postgres()) GTEST_SKIP() << "processes share an installation on the server only";
  const unsigned long long seed = writers_seed();
  std::cout << "STORE_WRITERS_SEED=" << seed << " replays it" << std::endl;
  std::mt19937_64 random(seed);
  // The first writer is killed after this many answers; the second then gives this many more.
  const size_t kill_after = 8 + random() % 16;
  const size_t after_kill = 8;

  SampleHome home;
  std::map<int, size_t> history_before;
  {
    AdSessionPtr s = sample_logon(u"alice")->GetReal();
    const AdEntityDef* defect = LookupEntityDefOrFamily(s, u"Defect");
    for (int dbid : kSharedRecords)
      history_before[dbid] = GetEntityById(s, defect, dbid)->GetHistory().size();
  }

  WriterProcess writers[2];
  for (int w = 0; w < 2; ++w) {
    writers[w].start(home.path(), w, seed);
    if (HasFatalFailure()) return;
  }
  bool killed = false;
  size_t second_at_kill = 0;
  // Bounded: a writer that neither answers nor ends fails the test rather than hanging it.
  for (int quiet = 0; (!writers[0].ended || !writers[1].ended) && quiet < 600;) {
    pollfd fds[2];
    nfds_t count = 0;
    int which[2];
    for (int w = 0; w < 2; ++w) {
      if (writers[w].ended) continue;
      fds[count] = pollfd{writers[w].output, POLLIN, 0};
      which[count++] = w;
    }
    const int ready = ::poll(fds, count, 100);
    if (ready <= 0) {
      ++quiet;
      continue;
    }
    quiet = 0;
    for (nfds_t i = 0; i < count; ++i)
      if (fds[i].revents != 0) writers[which[i]].read_some();
    if (!killed && writers[0].lines.size() >= kill_after) {
      ::kill(writers[0].pid, SIGKILL);
      killed = true;
      second_at_kill = writers[1].lines.size();
    }
    if (killed && writers[1].lines.size() >= second_at_kill + after_kill) writers[1].stop();
  }
  ASSERT_TRUE(writers[0].ended && writers[1].ended) << "a writer neither answered nor ended";
  const int first_status = writers[0].wait();
  const int second_status = writers[1].wait();
  ASSERT_TRUE(killed) << "the first writer ended before its kill";
  EXPECT_TRUE(WIFSIGNALED(first_status) && WTERMSIG(first_status) == SIGKILL);
  EXPECT_TRUE(WIFEXITED(second_status) && WEXITSTATUS(second_status) == 0) << "the second writer failed";
  EXPECT_GE(writers[1].lines.size(), second_at_kill + after_kill) << "the second writer did not go on";

  // What the writers were told, from both.
  std::map<std::string, int> edited;  // token: record
  std::map<int, std::string> submitted;
  std::map<std::string, int> projects;  // name: times told stored
  std::set<std::string> taken;
  int conflicts = 0;
  for (const WriterProcess& w : writers) {
    for (const std::string& line : w.lines) {
      std::istringstream in(line);
      std::string kind, first, second;
      in >> kind >> first >> second;
      if (kind == "edit") {
        EXPECT_TRUE(edited.emplace(second, std::stoi(first)).second) << line;
      } else if (kind == "new") {
        EXPECT_TRUE(submitted.emplace(std::stoi(first), second).second) << "an id given twice: " << line;
      } else if (kind == "project") {
        ++projects[first];
      } else if (kind == "taken") {
        taken.insert(first);
      } else if (kind == "conflict") {
        ++conflicts;
      } else {
        ADD_FAILURE() << "unexpected answer: " << line;
      }
    }
  }
  std::cout << edited.size() << " edits, " << conflicts << " refused as stale, " << submitted.size()
            << " new records, " << projects.size() << " projects" << std::endl;

  AdSessionPtr s = sample_logon(u"alice")->GetReal();
  const AdEntityDef* defect = LookupEntityDefOrFamily(s, u"Defect");
  std::map<std::string, int> stored_tokens;
  for (int dbid : kSharedRecords) {
    SCOPED_TRACE("record " + std::to_string(dbid));
    AdEntityPtr record = GetEntityById(s, defect, dbid);
    ASSERT_NE(record, nullptr);
    const std::vector<std::string> tokens =
        tokens_of(to_utf8(record->GetFieldValue(u"Description")->GetValue()));
    for (const std::string& token : tokens) EXPECT_EQ(++stored_tokens[token], 1) << token << " stored twice";
    // Each stored edit is one history entry, those of a writer killed before it was told included.
    EXPECT_EQ(record->GetHistory().size() - history_before[dbid], tokens.size());
  }
  for (const auto& [token, dbid] : edited) {
    EXPECT_EQ(stored_tokens.count(token), 1u) << "the told edit " << token << " of " << dbid << " was lost";
  }
  for (const auto& [dbid, token] : submitted) {
    AdEntityPtr record = GetEntityById(s, defect, dbid);
    ASSERT_NE(record, nullptr) << "the told record " << dbid << " was lost";
    EXPECT_EQ(to_utf8(record->GetFieldValue(u"Headline")->GetValue()), token);
    EXPECT_EQ(record->GetHistory().size(), 1u);
  }
  const AdEntityDef* project = LookupEntityDefOrFamily(s, u"Project");
  for (const auto& [name, times] : projects) {
    EXPECT_EQ(times, 1) << name << " was given twice";
    EXPECT_NE(GetEntity(s, project, from_utf8(name)), nullptr) << name;
  }
  for (const std::string& name : taken) EXPECT_NE(GetEntity(s, project, from_utf8(name)), nullptr) << name;
}

}  // namespace
}  // namespace zrstore
