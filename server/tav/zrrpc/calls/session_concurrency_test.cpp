// Many sessions through the real program at once: readers fetch while writers store, and every answer a
// reader gets is whole and of one state. The object model lets reads of different sessions run together
// and keeps each change alone, so a reader sees a dynamic list replaced whole or not at all, a record's two
// fields of one commit, and never an older state after a newer one.
#include "server/tav/zrrpc/calls/change_wire_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/pellutil/xmltag.h"

namespace {

using T = Kesh::XmlTag;
using zrrpc_test::handle_of;
using zrrpc_test::PutValue;
using zrrpc_test::Requested;
using zrrpc_test::RpcConnection;
using zrrpc_test::RpcReply;
using zrrpc_test::target_by_handle;
using zrrpc_test::target_by_names;
using zrrpc_test::XdrReader;
using zrrpc_test::XdrWriter;

constexpr int kReaders = 8;
constexpr int kRoundsPerReader = 25;
constexpr int kHeadline = 1000000;
constexpr int kDescription = 1000001;
const zrrpc_test::DynamicNames kFields = {{"FLD:", "Headline"}, {"FLD:", "Description"}};

// One client: its connection and login session, and what went wrong, kept for the test's end (the threads
// do not assert themselves).
class Client {
 public:
  Client(const zrrpc_test::SampleServerProcess& server, std::vector<std::string>& faults, std::mutex& mutex)
      : faults_(faults), mutex_(mutex) {
    if (!connection_.connect_to("127.0.0.1", server.port())) {
      fault("cannot connect");
      return;
    }
    session_ = zrrpc_test::login_handle(connection_, ++xid_, {"SAMPL/DEFCT", "alice", "sample-alice"});
    if (session_.size() != 16) fault("login refused");
  }

  bool ok() const { return ok_; }

  void fault(const std::string& what) {
    ok_ = false;
    std::lock_guard<std::mutex> hold(mutex_);
    faults_.push_back(what);
  }

  // Makes the call; true when it was answered without an error, and then `results` reads on after the
  // leading FALSE. A failure is kept as a fault.
  bool call(uint32_t procedure, const std::string& arguments, XdrReader& results, const char* what) {
    RpcReply reply;
    if (!connection_.call(++xid_, procedure, arguments, reply) || reply.accept_stat != zrrpc_test::SUCCESS) {
      fault(std::string(what) + ": no reply");
      return false;
    }
    results = XdrReader(reply.results);
    if (results.u32() != 0) {
      fault(std::string(what) + ": error reply " + zrrpc_test::read_error_body(results).message);
      return false;
    }
    return true;
  }

  // The values of a fetch of the properties, one short text each; empty when the call failed.
  std::vector<std::string> fetch(const std::string& target, const std::vector<int>& ids,
                                 const zrrpc_test::DynamicNames& names = {}) {
    std::vector<Requested> props;
    for (int id : ids) props.push_back({id, {}});
    XdrReader in{std::string()};
    std::vector<std::string> values;
    if (!call(zrrpc_test::kProcFetchProps, zrrpc_test::fetch_arguments(session_, target, props, names), in,
              "fetch_props"))
      return values;
    for (size_t i = 0; i < ids.size(); ++i) {
      if (in.u32() != 1) {
        fault("fetch_props: a value is missing");
        return {};
      }
      values.push_back(zrrpc_test::read_value(in));
    }
    if (in.u32() != 0 || !in.at_end() || in.failed()) fault("fetch_props: the reply does not end");
    return values;
  }

  // create_temp of a stored Defect under its Modify action: the 16 bytes of the edit's handle.
  std::string edit(const std::string& record) {
    XdrWriter w = header();
    w.raw(target_by_names(32, {"Defect", record})).boolean(true);
    w.raw(target_by_names(40, {"Defect", "Modify"})).boolean(false);
    XdrReader in{std::string()};
    if (!call(9, w.bytes(), in, "create_temp")) return std::string();
    return in.string();
  }

  // Sets the values of the item; true when each was taken.
  bool put(const std::string& target, const std::vector<PutValue>& values,
           const zrrpc_test::DynamicNames& names = {}) {
    XdrReader in{std::string()};
    if (!call(zrrpc_test::kProcPutProps, zrrpc_test::put_arguments(session_, target, values, false, names),
              in, "put_props"))
      return false;
    for (size_t i = 0; i < values.size(); ++i) {
      if (in.u32() != 1 || in.u32() != 0) {
        fault("put_props: a value was refused");
        return false;
      }
    }
    return true;
  }

  // deliver_change_context of one operation; true when it was performed.
  bool deliver(int kind, const std::string& body) {
    XdrWriter w = header();
    w.boolean(true).i32(kind).raw(body).boolean(false);
    XdrReader in{std::string()};
    if (!call(zrrpc_test::kProcDeliver, w.bytes(), in, "deliver_change_context")) return false;
    if (in.u32() != 1 || in.u32() == 0) {
      fault("deliver_change_context: the operation failed");
      return false;
    }
    return true;
  }

  const std::string& session() const { return session_; }

 private:
  XdrWriter header() const {
    XdrWriter w;
    w.u32(0).raw(handle_of(session_)).string("en_US").i32(7);
    return w;
  }

  RpcConnection connection_;
  std::string session_;
  uint32_t xid_ = 0;
  bool ok_ = true;
  std::vector<std::string>& faults_;
  std::mutex& mutex_;
};

// The members of the Platforms list after round n: "r0" to "r<n>", each round adding one.
std::string list_of_round(int n) {
  std::string text = "[100001";
  for (int k = 0; k <= n; ++k) text += "|s:r" + std::to_string(k);
  return text + "]";
}

std::string round_text(int n) { return "s:round " + std::to_string(n); }

// The round a fetched list shows, or -1 when it is not the list of a round.
int list_round(const std::string& text) {
  const size_t last = text.rfind("|s:r");
  if (last == std::string::npos) return -1;
  const int n = std::atoi(text.c_str() + last + 4);
  return text == list_of_round(n) ? n : -1;
}

// The round a fetched field shows, or -1 when it is not the text of a round.
int record_round(const std::string& text) {
  if (text.compare(0, 8, "s:round ") != 0) return -1;
  const int n = std::atoi(text.c_str() + 8);
  return text == round_text(n) ? n : -1;
}

TEST(SessionConcurrency, ReadersSeeWholeStatesWhileWritersStore) {
  zrrpc_test::SampleServerProcess server;
  ASSERT_TRUE(server.started()) << server.standard_error();
  std::vector<std::string> faults;
  std::mutex faults_mutex;
  const std::string list = target_by_names(43, {"Platforms"});
  const std::string changed = target_by_names(32, {"Defect", "DEFCT00000002"});
  const std::string still = target_by_names(32, {"Defect", "DEFCT00000001"});

  // Round 0 is stored before anyone reads, so that every state a reader can meet has its form.
  Client list_writer(server, faults, faults_mutex);
  Client record_writer(server, faults, faults_mutex);
  // A round adds one member: a dynamic list's edit is one object-model call per member, so that only an
  // edit of one member is one change (a whole replacement passes through an emptied list).
  auto store_list = [&](int n) {
    XdrWriter edit;
    if (n == 0) {
      edit.i32(-1);
    } else {
      edit.i32(0);
    }
    edit.i32(1).string("r" + std::to_string(n));
    return list_writer.deliver(11, list + edit.bytes());
  };
  auto store_record = [&](int n) {
    const std::string handle = record_writer.edit("DEFCT00000002");
    return handle.size() == 16 &&
           record_writer.put(target_by_handle(32, handle),
                             {zrrpc_test::string_value(kHeadline, "round " + std::to_string(n)),
                              zrrpc_test::string_value(kDescription, "round " + std::to_string(n))},
                             kFields) &&
           record_writer.deliver(5, handle_of(handle));
  };
  ASSERT_TRUE(store_list(0) && store_record(0)) << ::testing::PrintToString(faults);
  Client observer(server, faults, faults_mutex);
  const std::vector<std::string> unchanged = observer.fetch(still, {kHeadline, kDescription}, kFields);
  ASSERT_EQ(unchanged.size(), 2u) << ::testing::PrintToString(faults);

  std::atomic<int> readers_left{kReaders};
  std::atomic<int> list_rounds{0};
  std::atomic<int> record_rounds{0};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int n = 1; readers_left > 0 && list_writer.ok(); ++n)
      if (store_list(n)) list_rounds = n;
  });
  threads.emplace_back([&] {
    for (int n = 1; readers_left > 0 && record_writer.ok(); ++n)
      if (store_record(n)) record_rounds = n;
  });
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&, r] {
      Client reader(server, faults, faults_mutex);
      // Each reader also holds an edit of its own open, as a client filling in a form does, and fetches
      // it by handle.
      const std::string own = reader.ok() ? reader.edit("DEFCT00000001") : std::string();
      int last_list = 0;
      int last_record = 0;
      for (int i = 0; i < kRoundsPerReader && reader.ok(); ++i) {
        const std::vector<std::string> members = reader.fetch(list, {T::CTG_LIST_VALUES});
        const std::vector<std::string> fields = reader.fetch(changed, {kHeadline, kDescription}, kFields);
        const std::vector<std::string> kept =
            reader.fetch(target_by_handle(32, own), {T::CTG_IS_EDITABLE, kHeadline, kDescription}, kFields);
        if (members.size() != 1 || fields.size() != 2 || kept.size() != 3) break;
        const int list_n = list_round(members[0]);
        const int record_n = record_round(fields[0]);
        if (list_n < 0) reader.fault("reader " + std::to_string(r) + " saw the list as " + members[0]);
        if (record_n < 0 || fields[1] != fields[0])
          reader.fault("reader " + std::to_string(r) + " saw the record as " + fields[0] + " / " + fields[1]);
        if (list_n < last_list || record_n < last_record)
          reader.fault("reader " + std::to_string(r) + " went back from rounds " + std::to_string(last_list) +
                       "/" + std::to_string(last_record) + " to " + std::to_string(list_n) + "/" +
                       std::to_string(record_n));
        if (kept != std::vector<std::string>{"b:1", unchanged[0], unchanged[1]})
          reader.fault("reader " + std::to_string(r) + " saw its own edit change");
        last_list = std::max(last_list, list_n);
        last_record = std::max(last_record, record_n);
      }
      --readers_left;
    });
  }
  for (std::thread& t : threads) t.join();

  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
  EXPECT_GT(list_rounds.load(), 0) << "the list was never replaced while the readers read";
  EXPECT_GT(record_rounds.load(), 0) << "the record was never stored while the readers read";
  // The last states are stored whole.
  EXPECT_EQ(observer.fetch(list, {T::CTG_LIST_VALUES}),
            std::vector<std::string>{list_of_round(list_rounds.load())});
  EXPECT_EQ(observer.fetch(changed, {kHeadline, kDescription}, kFields),
            (std::vector<std::string>{round_text(record_rounds.load()), round_text(record_rounds.load())}));
}

}  // namespace
