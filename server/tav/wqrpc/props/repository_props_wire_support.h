// Test-side tools for the property requests about repository objects and views through the real program:
// the targets a client writes (by tag, name, database id, file-system handle), fetch arguments with a view
// context, and, in this process over the same copy of the sample site, the ids the answers should carry.
#ifndef WQRPC_PROPS_REPOSITORY_PROPS_WIRE_SUPPORT_H
#define WQRPC_PROPS_REPOSITORY_PROPS_WIRE_SUPPORT_H

#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcstore_config.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/vob_ob.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_resolve.h"
#include "server/tav/wqrpc/props/props_reply_reader.h"
#include "server/tav/wqrpc/props/props_wire_test_support.h"

#include <cstring>
#include <string>
#include <vector>

namespace wqrpc_test {

constexpr uint32_t kResolvePathname = 10;

template <class Record>
std::vector<uint32_t> id_words(const Record& record) {
  static_assert(sizeof(Record) == 16, "an identifier record");
  std::vector<uint32_t> words(4);
  std::memcpy(words.data(), &record, 16);
  return words;
}

inline XdrWriter& put_words(XdrWriter& out, const std::vector<uint32_t>& words) {
  for (uint32_t w : words) out.u32(w);
  return out;
}

// Targets after their type: by VOB tag (1), by name in a repository (6), by database id (7), by view uuid
// (4), by view tag entry (12).
inline std::string vob_tag_target(const std::string& tag) {
  return target_record(1, XdrWriter().string(tag).bytes());
}
inline std::string name_target(const std::string& tag, const std::string& name) {
  return target_record(6, XdrWriter().string(tag).string(name).bytes());
}
inline std::string dbid_target(const std::vector<uint32_t>& replica, uint32_t dbid) {
  XdrWriter record;
  put_words(record, replica).u32(dbid).u32(0);
  return target_record(7, record.bytes());
}
inline std::string view_uuid_target(const std::vector<uint32_t>& uuid) {
  XdrWriter record;
  put_words(record, uuid);
  return target_record(4, record.bytes());
}
inline std::string view_tag_target(const std::string& tag, const std::string& region) {
  return target_record(12, XdrWriter().string(tag).string(region).bytes());
}

// fetch_props of plain properties, with a view context (ARG_VIEW by uuid) when `view_uuid` is not empty.
inline std::string fetch_with_context(int32_t type, const std::string& target,
                                      const std::vector<int32_t>& ids,
                                      const std::vector<uint32_t>& view_uuid = {}) {
  XdrWriter out;
  out.u32(0).boolean(true).i32(type).raw(target).i32(static_cast<int32_t>(ids.size()));
  for (int32_t id : ids) out.i32(id);
  out.i32(0).i32(0);
  if (view_uuid.empty()) {
    out.boolean(false);
  } else {
    out.boolean(true).i32(5);
    out.raw(view_uuid_target(view_uuid));
  }
  return out.boolean(false).bytes();
}

// Put values.
inline std::string xml_value(int32_t prop_id, const std::string& xml) {
  return XdrWriter().i32(prop_id).i32(100019).string(xml).bytes();
}
inline std::string empty_value(int32_t prop_id) { return XdrWriter().i32(prop_id).i32(100002).bytes(); }
inline std::string bool_value(int32_t prop_id, bool value) {
  return XdrWriter().i32(prop_id).i32(100006).boolean(value).bytes();
}

// The put reply: FALSE, then per value TRUE and its outcome (TRUE and the error body for a failed value, else
// FALSE), then FALSE and the empty state part (FALSE, 0); the errors by value, in order (reason 0 for a value
// that was put).
struct PutOutcome {
  bool well_formed = false;
  std::vector<int32_t> reasons;
  std::vector<std::string> messages;
};

inline PutOutcome read_put_reply(const std::string& results) {
  XdrReader in(results);
  PutOutcome outcome;
  if (in.u32() != 0) return outcome;
  while (!in.failed() && in.u32() == 1) {
    if (in.u32() == 1) {
      outcome.reasons.push_back(in.i32());
      outcome.messages.push_back(in.string());
      in.i32();
      in.i32();
      in.i32();
    } else {
      outcome.reasons.push_back(0);
      outcome.messages.emplace_back();
    }
  }
  // The provider's state part: none.
  outcome.well_formed = in.u32() == 0 && in.i32() == 0 && !in.failed() && in.at_end();
  return outcome;
}

// A server over a copy of the sample site with one user logged in, over one connection; several may serve
// the same copy, each for its own user.
class UserServer {
 public:
  // Starts the server over the site, with `extra` environment entries, and logs `login` in.
  bool start(const SampleSite& site, const std::string& login, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> environment = site.environment();
    environment.insert(environment.end(), extra.begin(), extra.end());
    if (!server_.start({}, environment) || !server_.read_handshake()) return false;
    if (!connection_.connect_to("127.0.0.1", server_.port())) return false;
    XdrReader in(call(kLogin, login_arguments({login, "sample-" + login, "", ""})).results);
    return in.u32() == 0;
  }
  ~UserServer() { server_.shut_down(); }
  int pid() const { return server_.pid(); }

  RpcReply call(uint32_t procedure, const std::string& args) {
    RpcReply reply;
    EXPECT_TRUE(connection_.call(++xid_, procedure, args, reply)) << server_.standard_error();
    EXPECT_EQ(reply.accept_stat, SUCCESS);
    return reply;
  }
  std::vector<Item> fetch(int32_t type, const std::string& target, const std::vector<int32_t>& ids,
                          const std::vector<uint32_t>& view_uuid = {}) {
    bool ok = false;
    std::vector<Item> items =
        read_fetch_reply(call(kFetchProps, fetch_with_context(type, target, ids, view_uuid)).results, &ok);
    EXPECT_TRUE(ok);
    return items;
  }
  Item fetch_one(int32_t type, const std::string& target, int32_t id,
                 const std::vector<uint32_t>& view_uuid = {}) {
    std::vector<Item> items = fetch(type, target, {id}, view_uuid);
    return items.size() == 1 ? items[0] : Item();
  }
  PutOutcome put(int32_t type, const std::string& target, const std::vector<std::string>& values) {
    std::string bytes;
    for (const std::string& v : values) bytes += v;
    return read_put_reply(
        call(kPutProps, put_props_arguments(type, target, static_cast<int32_t>(values.size()), bytes))
            .results);
  }

 private:
  ServerProcess server_;
  RpcConnection connection_;
  uint32_t xid_ = 0;
};

// A view-resident target (marshal kind 9, the file-system handle) for a path of a view, as a client makes it
// from the reply of resolve_pathname: the view uuid and the five items of the view-resident part. Empty when
// the path does not resolve.
inline std::string resident_target(UserServer& server, const std::string& view, const std::string& path) {
  XdrReader in(
      server
          .call(kResolvePathname, XdrWriter().u32(0).u32(0).string(view).string(path).boolean(false).bytes())
          .results);
  if (in.u32() != 0) return std::string();
  in.i32();  // the kind
  XdrWriter record;
  for (int i = 0; i < 8; ++i) record.u32(in.u32());  // view uuid, replica uuid
  for (int i = 0; i < 6; ++i)
    record.u32(in.u32());  // dbid, element dbid (two words each), generation, reserved
  return in.failed() ? std::string() : target_record(9, record.bytes());
}

// The sample site's repositories and views as the libraries see them from this process.
class SiteIds {
 public:
  explicit SiteIds(const std::string& home) {
    vcstore::close_site_connections();
    vcstore::set_home(home);
  }
  ~SiteIds() {
    vob_ob_close_idle();
    vcstore::close_site_connections();
    vcstore::set_home(std::string());
  }
  SiteIds(const SiteIds&) = delete;
  SiteIds& operator=(const SiteIds&) = delete;

  vob_vob_h_t vob(const std::string& tag) const {
    vob_vob_h_t handle = nullptr;
    EXPECT_EQ(vob_ob_tag_to_vobh(tag.c_str(), &handle), 0) << tag;
    return handle;
  }
  std::vector<uint32_t> replica(const std::string& tag) const {
    tbs_oid_t oid;
    EXPECT_EQ(vob_ob_get_replica_oid(vob(tag), &oid), 0) << tag;
    return id_words(oid);
  }
  uint32_t dbid(const std::string& tag, const std::string& name, int mtype) const {
    vob_dbid_t found = 0;
    EXPECT_EQ(vob_obj_resolve(vob(tag), name.c_str(), mtype, &found), 0) << name;
    return static_cast<uint32_t>(found);
  }
  std::vector<uint32_t> view_uuid(const std::string& tag) const {
    SUM_View view;
    SUM_Uuid uuid;
    EXPECT_EQ(SUM_View::construct_from_tag(tag.c_str(), view), 0) << tag;
    EXPECT_EQ(view.uuid(uuid), 0);
    return id_words(uuid.uuid());
  }
};

}  // namespace wqrpc_test

#endif
