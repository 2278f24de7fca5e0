// Two zrrpc processes serving one installation on the tests' PostgreSQL cluster, each started as its launcher
// starts it, each with clients of its own over TCP (logged-on sessions) that read, edit and commit shared
// records, submit new ones and name projects from a small shared set, in rounds drawn from one seed:
// a stale edit of either server gets the conflict answer and no commit a client was told of is lost; new
// records get ids and names of their own, and a project name is given once; a query's result set and the
// state items stay in the process that made them; kill -9 of one server while its clients write loses
// nothing it told and leaves nothing half written, the other serves on, and a server started again on the
// installation serves.
//
// ZRRPC_TWO_SERVERS_SEED replays a run (the seed is printed).
#include "server/tav/zrrpc/property_test_support.h"
#include "server/tav/zrrpc/query/query_page_test_support.h"
#include "server/tav/zrrpc/zrrpc_test_support.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/pellutil/xmltag.h"
#include "platform/storecommon/store_text.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/zr_object_model.h"

namespace {

using zrrpc_test::ErrorBody;
using zrrpc_test::handle_of;
using zrrpc_test::RpcReply;
using zrrpc_test::ServerProcess;
using zrrpc_test::target_by_handle;
using zrrpc_test::target_by_names;
using zrrpc_test::XdrReader;
using zrrpc_test::XdrWriter;
using T = Kesh::XmlTag;

constexpr uint32_t kProcExecuteQuery = 7;
constexpr uint32_t kProcMkresource = 8;
constexpr uint32_t kProcCreateTemp = 9;
constexpr uint32_t kProcDeliver = 10;
// The first field a request names among its dynamic names.
constexpr int kFirstField = 1000000;
const char* const kSharedRecords[] = {"DEFCT00000010", "DEFCT00000011"};
constexpr int kSharedProjectNames = 4;
// The answers of a refused commit as SQLite gives them: reason 49, the object model's message 14008 (a stale
// edit, or a name taken after the delivery checked it), or reason 70 (a name taken before that check).
const char kCommitRefused[] = "49:TXLSV0999E The attempt to save the record failed; got: ";
const char kStaleText[] = " was changed or deleted since it was read: revert the edit and make it again.";
const char kNameTaken[] = "70:TXLSV0755E Record with same displayname exists";
// The rounds of a client that plays until it is stopped.
constexpr int kUntilStopped = std::numeric_limits<int>::max();

uint64_t two_servers_seed() {
  static const uint64_t seed = [] {
    const char* given = std::getenv("ZRRPC_TWO_SERVERS_SEED");
    if (given != nullptr && *given != '\0') return static_cast<uint64_t>(std::strtoull(given, nullptr, 10));
    return (static_cast<uint64_t>(std::random_device()()) << 32) | std::random_device()();
  }();
  return seed;
}

std::string record_target(const std::string& name, const std::string& type = "Defect") {
  return target_by_names(32, {type, name});
}

// What a client was told of one commit.
enum class Told { kStored, kStale, kNameTaken, kNoAnswer };

std::ostream& operator<<(std::ostream& out, Told told) {
  const char* const names[] = {"stored", "refused as stale", "refused, its name taken", "no answer"};
  return out << names[static_cast<int>(told)];
}

// What one client was told, round by round.
struct Ledger {
  std::map<std::string, std::pair<std::string, Told>> edits;  // token: record name, answer
  std::map<int, std::string> submitted;                       // dbid: Headline (told stored)
  std::vector<std::pair<std::string, Told>> projects;         // name, answer
  std::vector<std::string> refusals;                          // "<reason>:<message>" of each refusal
  int names_taken_at_commit = 0;                              // names refused by the commit itself
  std::vector<std::string> faults;                            // answers no round expects
};

// One client: a TCP connection to one server with a logged-on session of its own. A call the server does
// not answer (it ended) ends the client: every later call answers nothing.
class Client {
 public:
  Client(unsigned short port, const std::string& user) {
    if (connection_.connect_to("127.0.0.1", port))
      session_ = zrrpc_test::login_handle(connection_, ++xid_, {"SAMPL/DEFCT", user, "sample-" + user});
    ended_ = session_.size() != 16;
  }

  bool ended() const { return ended_; }
  const std::string& session() const { return session_; }

  // The results of the call's reply; none when the server did not answer.
  std::optional<std::string> call(uint32_t procedure, const std::string& arguments) {
    if (ended_) return std::nullopt;
    RpcReply reply;
    if (!connection_.call(++xid_, procedure, arguments, reply) || reply.accept_stat != zrrpc_test::SUCCESS) {
      ended_ = true;
      return std::nullopt;
    }
    return reply.results;
  }

  // Correlator, session, locale and wtid.
  XdrWriter header() const { return XdrWriter().u32(0).raw(handle_of(session_)).string("en_US").i32(7); }

  // An edit of the stored record under Modify, with the Description it read: empty handle when refused.
  struct Edit {
    std::string record;
    std::string handle;
    std::string description;
  };
  Edit open_edit(const std::string& record, Ledger& ledger) {
    Edit edit{record, std::string(), std::string()};
    const std::optional<std::string> made =
        call(kProcCreateTemp, header()
                                  .raw(record_target(record))
                                  .boolean(true)
                                  .raw(target_by_names(40, {"Defect", "Modify"}))
                                  .boolean(false)
                                  .bytes());
    if (!made) return edit;
    XdrReader in(*made);
    if (in.u32() != 0) {
      ledger.faults.push_back("create_temp of " + record +
                              " refused: " + zrrpc_test::read_error_body(in).message);
      return edit;
    }
    const std::string handle = in.string();
    const std::optional<std::string> fetched =
        call(zrrpc_test::kProcFetchProps,
             zrrpc_test::fetch_arguments(session_, target_by_handle(32, handle), {{kFirstField, {}}},
                                         {{"FLD:", "Description"}}));
    if (!fetched) return edit;
    XdrReader values(*fetched);
    const std::string value = values.u32() == 0 && values.u32() == 1 ? zrrpc_test::read_value(values) : "";
    if (value.rfind("s:", 0) == 0) {
      edit.description = value.substr(2);
    } else if (value.rfind("empty:", 0) != 0) {
      ledger.faults.push_back("the Description of " + record + " read as '" + value + "'");
      return edit;
    }
    edit.handle = handle;
    return edit;
  }

  // Appends the token to the Description the edit read and delivers the edit.
  Told commit_edit(const Edit& edit, const std::string& token, Ledger& ledger) {
    const std::optional<std::string> put = call(
        zrrpc_test::kProcPutProps,
        zrrpc_test::put_arguments(session_, target_by_handle(32, edit.handle),
                                  {zrrpc_test::string_value(kFirstField, edit.description + " " + token)},
                                  false, {{"FLD:", "Description"}}));
    if (!put) return Told::kNoAnswer;
    XdrReader in(*put);
    if (in.u32() != 0 || in.u32() != 1 || in.u32() != 0) {
      ledger.faults.push_back("the put of " + token + " was refused");
      return Told::kNoAnswer;
    }
    Delivered delivered = deliver(edit.handle);
    if (!delivered.answered) return Told::kNoAnswer;
    if (delivered.stored) return Told::kStored;
    if (!note_refusal(delivered, {kCommitRefused + ("The record " + edit.record + kStaleText)}, ledger))
      return Told::kNoAnswer;
    return Told::kStale;
  }

  // A new Defect with the Headline; its dbid when it was stored.
  Told submit_defect(const std::string& headline, int* dbid, Ledger& ledger) {
    const std::string handle = make_new("Defect", "Headline", headline, ledger);
    if (handle.empty()) return Told::kNoAnswer;
    Delivered delivered = deliver(handle);
    if (delivered.answered && !delivered.stored)
      ledger.faults.push_back("the new Defect " + headline + " was refused: " + delivered.message);
    if (!delivered.stored) return Told::kNoAnswer;
    *dbid = std::stoi(delivered.id.substr(delivered.id.find('/') + 1));
    return Told::kStored;
  }

  // A new Project with the name, not yet delivered: its handle, empty when refused.
  std::string make_project(const std::string& name, Ledger& ledger) {
    return make_new("Project", "Name", name, ledger);
  }

  Told deliver_project(const std::string& handle, const std::string& name, Ledger& ledger) {
    if (handle.empty()) return Told::kNoAnswer;
    Delivered delivered = deliver(handle);
    if (!delivered.answered) return Told::kNoAnswer;
    if (delivered.stored) return Told::kStored;
    const std::string at_commit =
        kCommitRefused + ("A record of type Project named " + name + " exists already.");
    if (!note_refusal(delivered, {kNameTaken, at_commit}, ledger)) return Told::kNoAnswer;
    if (ledger.refusals.back() == at_commit) ++ledger.names_taken_at_commit;
    drop(handle);
    return Told::kNameTaken;
  }

  Told name_project(const std::string& name, Ledger& ledger) {
    return deliver_project(make_project(name, ledger), name, ledger);
  }

  // The Description of a stored record as the server reads it now: "s:<text>", "empty:<type>", or an error.
  std::string read_description(const std::string& record) {
    const std::optional<std::string> fetched =
        call(zrrpc_test::kProcFetchProps,
             zrrpc_test::fetch_arguments(session_, record_target(record), {{kFirstField, {}}},
                                         {{"FLD:", "Description"}}));
    if (!fetched) return "no answer";
    XdrReader values(*fetched);
    return values.u32() == 0 && values.u32() == 1 ? zrrpc_test::read_value(values) : "refused";
  }

  // Deletes the stored Defect through its Delete action: empty when done, else the refusal.
  std::string delete_record(const std::string& record) {
    const std::optional<std::string> results =
        call(kProcDeliver, header()
                               .boolean(true)
                               .i32(7)
                               .raw(record_target(record))
                               .raw(target_by_names(40, {"Defect", "Delete"}))
                               .boolean(false)
                               .bytes());
    if (!results) return "no answer";
    XdrReader in(*results);
    if (in.u32() != 0) return "refused: " + zrrpc_test::read_error_body(in).message;
    if (in.u32() != 1) return "no result";
    return in.u32() == 1 ? std::string() : "refused: " + zrrpc_test::read_error_body(in).message;
  }

  // Drops a state item (an edit that was refused stays live until then).
  void drop(const std::string& handle16) {
    call(zrrpc_test::kProcDeleteState, zrrpc_test::delete_state_arguments({handle_of(handle16)}));
  }

 private:
  // A delivery's one result: stored with "<type dbid>/<record dbid>", else its error.
  struct Delivered {
    bool answered = false;
    bool stored = false;
    std::string id;
    int reason = 0;
    std::string message;
  };

  Delivered deliver(const std::string& handle16) {
    Delivered delivered;
    const std::optional<std::string> results =
        call(kProcDeliver, header().boolean(true).i32(5).raw(handle_of(handle16)).boolean(false).bytes());
    if (!results) return delivered;
    delivered.answered = true;
    XdrReader in(*results);
    if (in.u32() != 0 || in.u32() != 1) {
      delivered.reason = -1;
      delivered.message = "no result";
      return delivered;
    }
    if (in.u32() == 1) {
      delivered.id = in.string();
      in.string();
      delivered.stored = !in.failed();
      return delivered;
    }
    const ErrorBody e = zrrpc_test::read_error_body(in);
    delivered.reason = e.reason;
    delivered.message = e.message;
    return delivered;
  }

  // mkresource of a record with one field's value: its handle, empty when refused.
  std::string make_new(const std::string& type, const std::string& field, const std::string& value,
                       Ledger& ledger) {
    XdrWriter w = header();
    w.raw(target_by_names(31, {type})).i32(32).boolean(false);
    zrrpc_test::write_values(w, {zrrpc_test::string_value(kFirstField, value)});
    zrrpc_test::write_dynamic_names(w, {{"FLD:", field}});
    w.boolean(false).boolean(false);
    const std::optional<std::string> made = call(kProcMkresource, w.bytes());
    if (!made) return std::string();
    XdrReader in(*made);
    if (in.u32() != 0) {
      ledger.faults.push_back("mkresource of " + type + " " + value +
                              " refused: " + zrrpc_test::read_error_body(in).message);
      return std::string();
    }
    return in.string();
  }

  // Keeps the refusal; one that is none of the answers SQLite gives is a fault.
  bool note_refusal(const Delivered& delivered, const std::vector<std::string>& expected, Ledger& ledger) {
    const std::string refusal = std::to_string(delivered.reason) + ":" + delivered.message;
    ledger.refusals.push_back(refusal);
    for (const std::string& text : expected)
      if (refusal == text) return true;
    ledger.faults.push_back("refused with " + refusal + " instead of " + expected[0]);
    return false;
  }

  zrrpc_test::RpcConnection connection_;
  std::string session_;
  uint32_t xid_ = 0;
  bool ended_ = false;
};

std::string last_refusal(const Ledger& ledger) {
  return ledger.refusals.empty() ? std::string() : ledger.refusals.back();
}

// One round of a client, as drawn: an edit of a shared record whose commit waits for a new record's
// (a wide window for the other clients), a project name of the shared set, or a plain edit.
void play_round(Client& client, std::mt19937_64& draw, const std::string& token, Ledger& ledger) {
  const std::string shared = kSharedRecords[draw() % 2];
  const uint64_t kind = draw() % 3;
  if (kind == 1) {
    const std::string name = "Shared" + std::to_string(draw() % kSharedProjectNames);
    ledger.projects.emplace_back(name, client.name_project(name, ledger));
    return;
  }
  Client::Edit edit = client.open_edit(shared, ledger);
  if (edit.handle.empty()) return;
  if (kind == 0) {
    int dbid = 0;
    if (client.submit_defect(token + "n", &dbid, ledger) == Told::kStored)
      ledger.submitted.emplace(dbid, token + "n");
  }
  const Told told = client.commit_edit(edit, token, ledger);
  ledger.edits.emplace(token, std::make_pair(shared, told));
  if (told == Told::kStale) client.drop(edit.handle);
}

// Whether a word is a round's token: "s", digits, "c", digits, "r", digits ("s1c0r7").
bool is_token(const std::string& word) {
  const size_t c = word.find('c');
  const size_t r = word.find('r');
  auto digits = [&](size_t from, size_t to) {
    return to > from && word.find_first_not_of("0123456789", from) >= to;
  };
  return word.size() > 5 && word[0] == 's' && c != std::string::npos && r != std::string::npos && c < r &&
         digits(1, c) && digits(c + 1, r) && digits(r + 1, word.size());
}

std::vector<std::string> tokens_of(const std::string& text) {
  std::vector<std::string> tokens;
  std::istringstream words(text);
  std::string word;
  while (words >> word)
    if (is_token(word)) tokens.push_back(word);
  return tokens;
}

class TwoServersOnOneInstallation : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zrstore::TestHome::on_postgres())
      GTEST_SKIP() << "processes share an installation on the server only";
    std::cout << "ZRRPC_TWO_SERVERS_SEED=" << two_servers_seed() << " replays it" << std::endl;
    home_.copy_sample();
    AdSessionPtr s = zrstore::sample_logon(u"alice")->GetReal();
    const AdEntityDef* defect = LookupEntityDefOrFamily(s, u"Defect");
    for (const char* name : kSharedRecords)
      history_before_[name] = GetEntity(s, defect, zrstore::from_utf8(name))->GetHistory().size();
    // Both start at once, as a launcher may start them.
    for (std::unique_ptr<ServerProcess>& server : servers_) server = start_server(false);
    for (std::unique_ptr<ServerProcess>& server : servers_) {
      ASSERT_TRUE(server);
      ASSERT_TRUE(server->read_handshake()) << server->standard_error();
    }
  }

  void TearDown() override {
    for (const std::unique_ptr<ServerProcess>& server : servers_)
      if (server) {
        EXPECT_FALSE(server->sanitizer_report()) << server->standard_error();
      }
  }

  // A server on the installation, started as its launcher starts it, its handshake line read unless not
  // `handshake`; null when it did not start.
  std::unique_ptr<ServerProcess> start_server(bool handshake = true) {
    auto server = std::make_unique<ServerProcess>();
    if (!server->start({}, {"ZRSTORE_HOME=" + home_.path()}) || (handshake && !server->read_handshake())) {
      ADD_FAILURE() << "the server did not start: " << server->standard_error();
      return nullptr;
    }
    return server;
  }

  // Clients on both servers play their rounds at once, each from its own draw of the seed, until it has
  // played `rounds`, its server ended, or `stop` is set; `answered` counts the answers of each server's
  // clients, and `logins_over_` the clients whose login was answered or went unanswered. Answers the
  // ledgers, clients in order (two per server).
  std::vector<Ledger> play(int rounds, std::atomic<bool>* stop = nullptr,
                           std::atomic<int>* answered = nullptr,
                           const std::function<void()>& meanwhile = nullptr) {
    std::vector<Ledger> ledgers(4);
    std::vector<std::thread> threads;
    for (int c = 0; c < 4; ++c) {
      threads.emplace_back([&, c] {
        const int server = c / 2;
        Client client(servers_[server]->port(), c % 2 == 0 ? "alice" : "nora");
        if (client.ended()) ledgers[c].faults.push_back("the login of client " + std::to_string(c) + " failed");
        ++logins_over_;
        {
          std::lock_guard<std::mutex> hold(answers_mutex_);
          answers_changed_.notify_all();
        }
        std::mt19937_64 draw(two_servers_seed() * 1000003ULL + static_cast<uint64_t>(c));
        for (int round = 1; round <= rounds && !client.ended() && !(stop && *stop); ++round) {
          play_round(client, draw,
                     "s" + std::to_string(server) + "c" + std::to_string(c) + "r" + std::to_string(round),
                     ledgers[c]);
          if (answered != nullptr && !client.ended()) {
            ++answered[server];
            std::lock_guard<std::mutex> hold(answers_mutex_);
            answers_changed_.notify_all();
          }
        }
      });
    }
    if (meanwhile) meanwhile();
    for (std::thread& t : threads) t.join();
    return ledgers;
  }

  // Waits until the condition holds; false when it did not within a minute (a server stopped answering).
  bool wait_for(const std::function<bool()>& condition) {
    std::unique_lock<std::mutex> hold(answers_mutex_);
    return answers_changed_.wait_for(hold, std::chrono::minutes(1), condition);
  }

  // What the installation holds checked against what the clients were told: every stored edit of a
  // shared record is in its Description once, with one history entry each (no value without its entry,
  // no entry without its value), no edit refused as stale is there, every new record told stored is there
  // with its own id and name, and every project name is given once. Each reader, a client of each server,
  // reads the shared records as stored.
  void check_installation(const std::vector<Ledger>& ledgers, const std::vector<Client*>& readers) {
    std::map<std::string, std::pair<std::string, Told>> edits;
    std::map<int, std::string> submitted;
    std::map<std::string, int> projects_stored;
    std::set<std::string> projects_taken;
    for (const Ledger& ledger : ledgers) {
      for (const std::string& fault : ledger.faults) ADD_FAILURE() << fault;
      edits.insert(ledger.edits.begin(), ledger.edits.end());
      for (const auto& [dbid, headline] : ledger.submitted)
        EXPECT_TRUE(submitted.emplace(dbid, headline).second) << "the id " << dbid << " was given twice";
      for (const auto& [name, told] : ledger.projects) {
        if (told == Told::kStored) ++projects_stored[name];
        if (told == Told::kNameTaken) projects_taken.insert(name);
      }
    }

    AdSessionPtr s = zrstore::sample_logon(u"alice")->GetReal();
    const AdEntityDef* defect = LookupEntityDefOrFamily(s, u"Defect");
    std::map<std::string, std::string> stored;  // token: record
    for (const char* name : kSharedRecords) {
      SCOPED_TRACE(name);
      AdEntityPtr record = GetEntity(s, defect, zrstore::from_utf8(name));
      ASSERT_NE(record, nullptr);
      const std::string description = zrstore::to_utf8(record->GetFieldValue(u"Description")->GetValue());
      for (Client* reader : readers) EXPECT_EQ(reader->read_description(name), "s:" + description);
      const std::vector<std::string> tokens = tokens_of(description);
      // Each commit appends to the value it read, so a client's stored edits follow its rounds' order.
      std::map<std::string, int> last_round;  // client ("s0c1"): round
      for (const std::string& token : tokens) {
        EXPECT_TRUE(stored.emplace(token, name).second) << token << " stored twice";
        const size_t r = token.find('r');
        const int round = std::stoi(token.substr(r + 1));
        EXPECT_GT(round, last_round[token.substr(0, r)]) << token << " came after a later edit";
        last_round[token.substr(0, r)] = round;
      }
      EXPECT_EQ(record->GetHistory().size() - history_before_[name], tokens.size())
          << "values and history entries part";
    }
    for (const auto& [token, edit] : edits) {
      if (edit.second == Told::kStored) {
        EXPECT_EQ(stored[token], edit.first) << "the stored edit " << token << " was lost";
      } else if (edit.second == Told::kStale) {
        EXPECT_EQ(stored.count(token), 0u) << "the stale edit " << token << " stayed";
      }
    }
    std::set<std::u16string> names;
    for (const auto& [dbid, headline] : submitted) {
      AdEntityPtr record = GetEntityById(s, defect, dbid);
      ASSERT_NE(record, nullptr) << "the stored record " << dbid << " was lost";
      EXPECT_EQ(zrstore::to_utf8(record->GetFieldValue(u"Headline")->GetValue()), headline);
      EXPECT_EQ(record->GetHistory().size(), 1u) << dbid;
      char name[32];
      std::snprintf(name, sizeof name, "DEFCT%08d", dbid);
      EXPECT_EQ(zrstore::to_utf8(record->GetDisplayName()), name);
      EXPECT_TRUE(names.insert(record->GetDisplayName()).second);
    }
    // A new Defect of the rounds, told or not (its server killed before it answered), has its one entry.
    for (int dbid = submitted.empty() ? 1 : submitted.begin()->first;
         !submitted.empty() && dbid <= submitted.rbegin()->first + 16; ++dbid) {
      AdEntityPtr record = GetEntityById(s, defect, dbid);
      const std::string headline =
          record ? zrstore::to_utf8(record->GetFieldValue(u"Headline")->GetValue()) : std::string();
      if (!headline.empty() && is_token(headline.substr(0, headline.size() - 1))) {
        EXPECT_EQ(record->GetHistory().size(), 1u)
            << "the record " << dbid << " was stored without its entry";
      }
    }
    const AdEntityDef* project = LookupEntityDefOrFamily(s, u"Project");
    for (const auto& [name, times] : projects_stored) EXPECT_EQ(times, 1) << name << " was given twice";
    for (const std::string& name : projects_taken) {
      EXPECT_NE(GetEntity(s, project, zrstore::from_utf8(name)), nullptr)
          << name << " refused, yet not stored";
    }
    int taken_at_commit = 0;
    for (const Ledger& ledger : ledgers) taken_at_commit += ledger.names_taken_at_commit;
    std::cout << edits.size() << " edits, " << stored.size() << " stored, " << submitted.size()
              << " new records, " << projects_stored.size() << " projects, " << projects_taken.size()
              << " names refused (" << taken_at_commit << " by the commit)" << std::endl;
  }

  zrstore::TestHome home_;
  std::map<std::string, size_t> history_before_;
  std::unique_ptr<ServerProcess> servers_[2];
  std::atomic<int> logins_over_{0};
  std::mutex answers_mutex_;
  std::condition_variable answers_changed_;
};

TEST_F(TwoServersOnOneInstallation, StaleEditsAreRefusedIdsAndNamesAreGivenOnceAndNoCommitIsLost) {
  // One read edit, then a commit of the same record by another session: on the other server the stale
  // commit gets the answer it gets on the same one, and an edit read afresh is stored. Likewise a new
  // project whose name another session stores before its delivery, and an edit of a record deleted since.
  std::vector<Ledger> ledgers(1);
  Ledger& ledger = ledgers[0];
  Client first(servers_[0]->port(), "alice");
  Client same(servers_[0]->port(), "nora");
  Client other(servers_[1]->port(), "alice");
  ASSERT_FALSE(first.ended() || same.ended() || other.ended());
  const struct {
    const char* where;
    Client* by;
  } cases[] = {{"the other server", &other}, {"the same server", &same}};
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    const std::string token = "s9c0r" + std::to_string(++round);
    Client::Edit stale = first.open_edit(kSharedRecords[0], ledger);
    ASSERT_FALSE(stale.handle.empty());
    const std::string between = "s9c1r" + std::to_string(round);
    ASSERT_EQ(c.by->commit_edit(c.by->open_edit(kSharedRecords[0], ledger), between, ledger), Told::kStored);
    ledger.edits.emplace(between, std::make_pair(kSharedRecords[0], Told::kStored));
    ASSERT_EQ(first.commit_edit(stale, token, ledger), Told::kStale) << last_refusal(ledger);
    ledger.edits.emplace(token, std::make_pair(kSharedRecords[0], Told::kStale));
    first.drop(stale.handle);
    const std::string again = "s9c0r" + std::to_string(++round);
    ASSERT_EQ(first.commit_edit(first.open_edit(kSharedRecords[0], ledger), again, ledger), Told::kStored);
    ledger.edits.emplace(again, std::make_pair(kSharedRecords[0], Told::kStored));

    const std::string name = "Named" + std::to_string(round);
    const std::string made = first.make_project(name, ledger);
    ASSERT_FALSE(made.empty());
    ledger.projects.emplace_back(name, c.by->name_project(name, ledger));
    ASSERT_EQ(ledger.projects.back().second, Told::kStored);
    ledger.projects.emplace_back(name, first.deliver_project(made, name, ledger));
    ASSERT_EQ(ledger.projects.back().second, Told::kNameTaken) << last_refusal(ledger);
    EXPECT_EQ(last_refusal(ledger), kNameTaken);
  }
  // A record the other server deletes after the edit read it: the commit is refused as stale as well.
  int doomed = 0;
  ASSERT_EQ(other.submit_defect("Deleted meanwhile", &doomed, ledger), Told::kStored);
  char doomed_name[32];
  std::snprintf(doomed_name, sizeof doomed_name, "DEFCT%08d", doomed);
  Client::Edit edit = first.open_edit(doomed_name, ledger);
  ASSERT_FALSE(edit.handle.empty());
  ASSERT_EQ(other.delete_record(doomed_name), "");
  EXPECT_EQ(first.commit_edit(edit, "s9c0r9", ledger), Told::kStale) << last_refusal(ledger);
  first.drop(edit.handle);

  std::vector<Ledger> played = play(12);
  ledgers.insert(ledgers.end(), played.begin(), played.end());
  check_installation(ledgers, {&first, &other});
}

// The first page of a stored query, its result set held for the continuations.
std::string first_page(const Client& client, int size) {
  const std::string request = "<CTG:execute-query xmlns:CTG=\"" +
                              T::lookup(T::CTG_DEFINITION).ns().utf8_str().std_str() +
                              "\"></CTG:execute-query>";
  return client.header()
      .i32(size)
      .boolean(false)
      .boolean(true)
      .raw(target_by_names(36, {"Public Queries/All Defects"}))
      .string(request)
      .bytes();
}

TEST_F(TwoServersOnOneInstallation, AQueryAndStateItemsStayInTheProcessThatMadeThem) {
  Client a(servers_[0]->port(), "alice");
  Client b(servers_[1]->port(), "alice");
  ASSERT_FALSE(a.ended() || b.ended());
  Ledger ledger;
  const zrrpc_test::Page page =
      zrrpc_test::read_page(a.call(kProcExecuteQuery, first_page(a, 2)).value_or(""));
  ASSERT_FALSE(page.error) << page.failure.message;
  ASSERT_EQ(page.handle.size(), 16u);
  Client::Edit edit = a.open_edit("DEFCT00000003", ledger);
  ASSERT_EQ(edit.handle.size(), 16u);

  // Each request on B names A's item, and then an item no server ever made: B answers both alike. A's
  // session on B is a session B does not know.
  const std::string never(16, '\x5a');
  const struct {
    const char* what;
    uint32_t procedure;
    std::function<std::string(const std::string&)> arguments;
  } cases[] = {
      {"a continuation of A's query", kProcExecuteQuery,
       [&](const std::string& handle) {
         return b.header().i32(5).boolean(true).raw(handle_of(handle)).bytes();
       }},
      {"a fetch through A's record item", zrrpc_test::kProcFetchProps,
       [&](const std::string& handle) {
         return zrrpc_test::fetch_arguments(b.session(), target_by_handle(32, handle),
                                            {{T::CTG_IS_EDITABLE, {}}});
       }},
      {"a delivery of A's record item", kProcDeliver,
       [&](const std::string& handle) {
         return b.header().boolean(true).i32(5).raw(handle_of(handle)).boolean(false).bytes();
       }},
      {"a delete_state of A's items", zrrpc_test::kProcDeleteState,
       [&](const std::string& handle) {
         return zrrpc_test::delete_state_arguments(
             {handle_of(handle), handle_of(handle == never ? never : edit.handle)});
       }},
      {"A's session on B", zrrpc_test::kProcFetchProps,
       [&](const std::string& handle) {
         return zrrpc_test::fetch_arguments(handle, target_by_names(32, {"Defect", "DEFCT00000003"}),
                                            {{T::CTG_IS_EDITABLE, {}}});
       }},
  };
  const std::string held[] = {page.handle, edit.handle, edit.handle, page.handle, a.session()};
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    SCOPED_TRACE(cases[i].what);
    const std::optional<std::string> of_a = b.call(cases[i].procedure, cases[i].arguments(held[i]));
    const std::optional<std::string> of_none = b.call(cases[i].procedure, cases[i].arguments(never));
    ASSERT_TRUE(of_a && of_none);
    EXPECT_EQ(*of_a, *of_none);
  }

  // A held result set keeps the other server from nothing: B commits an edit of one of its records.
  EXPECT_EQ(b.commit_edit(b.open_edit("DEFCT00000001", ledger), "s1c0r1", ledger), Told::kStored);

  // A's items are A's still: its result set goes on after the first page, and its edit is stored.
  const zrrpc_test::Page next = zrrpc_test::read_page(
      a.call(kProcExecuteQuery, a.header().i32(3).boolean(true).raw(handle_of(page.handle)).bytes())
          .value_or(""));
  ASSERT_FALSE(next.error) << next.failure.message;
  ASSERT_EQ(next.rows.size(), 3u);
  EXPECT_EQ(next.rows[0].number, page.rows.back().number + 1);
  EXPECT_EQ(a.commit_edit(edit, "s0c0r1", ledger), Told::kStored);
  EXPECT_TRUE(ledger.faults.empty()) << ledger.faults.front();
}

TEST_F(TwoServersOnOneInstallation, KillingOneServerMidWriteLosesNothingItToldAndTheOtherServesOn) {
  std::mt19937_64 draw(two_servers_seed());
  // A is killed once every client's login was answered and A's clients were answered this often, so that
  // the kill meets writes, never a login; B's clients play on until they got this many answers more.
  const int kill_after = 4 + static_cast<int>(draw() % 16);
  const int after_kill = 8;
  std::atomic<bool> stop{false};
  std::atomic<int> answered[2] = {{0}, {0}};
  int b_at_kill = 0;
  bool killed = false;
  bool b_served = false;
  std::vector<Ledger> ledgers = play(kUntilStopped, &stop, answered, [&] {
    if (wait_for([&] { return logins_over_ == 4 && answered[0] >= kill_after; })) {
      b_at_kill = answered[1];
      servers_[0]->signal(SIGKILL);
      killed = servers_[0]->wait_exit() && servers_[0]->killed_by_signal() &&
               servers_[0]->term_signal() == SIGKILL;
      b_served = wait_for([&] { return answered[1] >= b_at_kill + after_kill; });
    }
    stop = true;
  });
  ASSERT_TRUE(killed) << "A was not killed: its clients were answered " << answered[0] << " times";
  EXPECT_TRUE(b_served) << "B stopped answering after A's end: " << answered[1] - b_at_kill << " answers";

  // A started again on the installation serves: its client logs on, edits and commits.
  servers_[0] = start_server();
  ASSERT_TRUE(servers_[0]);
  Client again(servers_[0]->port(), "alice");
  ASSERT_FALSE(again.ended());
  ledgers.emplace_back();
  for (int round = 1; round <= 3; ++round) {
    const std::string token = "s2c0r" + std::to_string(round);
    Client::Edit edit = again.open_edit(kSharedRecords[round % 2], ledgers.back());
    ASSERT_FALSE(edit.handle.empty());
    const Told told = again.commit_edit(edit, token, ledgers.back());
    EXPECT_EQ(told, Told::kStored) << token;
    ledgers.back().edits.emplace(token, std::make_pair(edit.record, told));
  }
  Client on_b(servers_[1]->port(), "alice");
  check_installation(ledgers, {&again, &on_b});
}

}  // namespace
