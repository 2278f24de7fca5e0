// Test-side helpers for the property procedures: request bytes of fetch_props, put_props and create_user,
// targets, and a reader that turns the typed value items of a fetch reply into short texts.
#ifndef ZRRPC_PROPERTY_TEST_SUPPORT_H
#define ZRRPC_PROPERTY_TEST_SUPPORT_H

#include "server/tav/zrrpc/session_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zrrpc_test {

constexpr uint32_t kProcFetchProps = 3;
constexpr uint32_t kProcPutProps = 4;
constexpr uint32_t kProcCreateUser = 30;

// A target: its resource type, then its marshalling.
inline std::string target_by_names(int type, const std::vector<std::string>& names) {
  XdrWriter w;
  w.i32(type).i32(1);
  for (const std::string& name : names) {
    w.string(name);
  }
  return w.bytes();
}

inline std::string target_by_ids(int type, const std::vector<uint32_t>& ids) {
  XdrWriter w;
  w.i32(type).i32(2);
  for (uint32_t id : ids) {
    w.u32(id);
  }
  return w.bytes();
}

// Types 29 and 30 carry nothing after the type.
inline std::string target_bare(int type) { return XdrWriter().i32(type).bytes(); }

inline std::string target_by_handle(int type, const std::string& handle16) {
  return XdrWriter().i32(type).i32(3).raw(handle_of(handle16)).bytes();
}

struct Requested {
  int id;
  std::vector<int> meta;
};

typedef std::vector<std::pair<std::string, std::string>> DynamicNames;

// The header of a property request: no correlator, the domain flag, the session, locale and wtid.
inline XdrWriter property_header(const std::string& session16) {
  XdrWriter w;
  w.u32(0).boolean(false).raw(handle_of(session16)).string("en_US").i32(7);
  return w;
}

inline void write_dynamic_names(XdrWriter& w, const DynamicNames& names) {
  w.i32(static_cast<int32_t>(names.size()));
  for (const auto& name : names) {
    w.string(name.first).string(name.second);
  }
}

inline std::string fetch_arguments(const std::string& session16, const std::string& target,
                                   const std::vector<Requested>& props, const DynamicNames& names = {}) {
  XdrWriter w = property_header(session16);
  w.raw(target).i32(static_cast<int32_t>(props.size()));
  for (const Requested& p : props) {
    w.i32(p.id);
    if (!p.meta.empty()) {
      w.i32(-1);
      for (int m : p.meta) {
        w.i32(m);
      }
      w.i32(-2);
    }
  }
  w.i32(0);  // the enum read ahead after the last entry
  write_dynamic_names(w, names);
  w.boolean(false).boolean(false);
  return w.bytes();
}

// One put value: property id, value-type code, payload bytes.
struct PutValue {
  int id;
  int type;
  std::string payload;
};

inline PutValue string_value(int id, const std::string& text) {
  return {id, 100001, XdrWriter().string(text).bytes()};
}
inline PutValue bool_value(int id, bool on) { return {id, 100006, XdrWriter().boolean(on).bytes()}; }
inline PutValue empty_value(int id) { return {id, 100002, std::string()}; }
inline PutValue remove_value(int id) { return {id, 100015, std::string()}; }

inline void write_values(XdrWriter& w, const std::vector<PutValue>& values) {
  w.i32(static_cast<int32_t>(values.size()));
  for (const PutValue& v : values) {
    w.i32(v.id).i32(v.type).raw(v.payload);
  }
}

inline std::string put_arguments(const std::string& session16, const std::string& target,
                                 const std::vector<PutValue>& values, bool atomic = false,
                                 const DynamicNames& names = {}) {
  XdrWriter w = property_header(session16);
  w.raw(target);
  write_values(w, values);
  write_dynamic_names(w, names);
  w.boolean(atomic).boolean(false);
  return w.bytes();
}

// create_user reads the plain session header, a target, the login name, then the values of a put.
inline std::string create_user_arguments(const std::string& session16, const std::string& login,
                                         const std::vector<PutValue>& values) {
  XdrWriter w;
  w.u32(0).raw(handle_of(session16)).string("en_US").i32(7);
  w.raw(target_bare(29)).string(login);
  write_values(w, values);
  write_dynamic_names(w, {});
  w.boolean(false).boolean(false);
  return w.bytes();
}

// Reads one value item as a short text: "s:<text>", "i:<n>", "b:<0|1>", "e:<tag>", "t:<time>",
// "empty:<type>", "unsupported", "unavailable", "pn:<id>" or "pn:'<name>'", "err:<reason>:<message>",
// "r<kind>:<id>,..." for references by id, "r<kind>'<text>'" for references by name, "range:<first>,<last>",
// "sel:<type>|<name>|<type id>|<id>" for record name selectors, "act'<selector>'",
// "[<element type>|item|item...]" for a list. Inside a list each item's TRUE is checked.
inline std::string read_value(XdrReader& in, bool in_list = false);

inline std::string read_value_of(XdrReader& in, uint32_t type) {
  std::string text;
  switch (type) {
    case 100001: text = "s:" + in.string(); break;
    case 100002: text = "empty:" + std::to_string(in.u32()); break;
    case 100003: text = "e:" + std::to_string(in.u32()); break;
    case 100005: text = "i:" + std::to_string(in.i32()); break;
    case 100006: text = "b:" + std::to_string(in.u32()); break;
    case 100007: text = "t:" + in.string(); break;
    case 100008: {
      text = "[" + std::to_string(in.u32());
      if (in.u32() != 1) {
        return "bad list flag";
      }
      for (uint32_t next = in.u32(); next != 100009 && !in.failed(); next = in.u32()) {
        text += "|" + read_value_of(in, next);
        if (in.u32() != 1) {
          return text + " bad item flag";
        }
      }
      return text + "]";
    }
    case 100010: text = in.u32() != 0 ? "pn:" + std::to_string(in.u32()) : "pn:'" + in.string() + "'"; break;
    case 100011: text = "unsupported"; break;
    case 100012: text = "unavailable"; break;
    case 100019: text = "x:" + in.string(); break;
    case 100022: {
      const uint32_t start = in.u32();
      text = "range:" + std::to_string(start) + "," + std::to_string(in.u32());
      break;
    }
    case 100013: {
      ErrorBody e = read_error_body(in);
      text = "err:" + std::to_string(e.reason) + ":" + e.message;
      break;
    }
    case 27:
    case 30:
    case 49:
    case 50:
    case 51: text = "r" + std::to_string(type) + "'" + in.string() + "'"; break;
    case 31:
    case 35:
    case 36:
    case 37:
    case 38:
    case 42: text = "r" + std::to_string(type) + ":" + std::to_string(in.u32()); break;
    case 34:
    case 39:
    case 40:
    case 41: {
      uint32_t first = in.u32();
      text = "r" + std::to_string(type) + ":" + std::to_string(first) + "," + std::to_string(in.u32());
      break;
    }
    case 32:
    case 44: {
      text = "r" + std::to_string(type) + ":" + std::to_string(in.u32());
      for (int i = type == 32 ? 1 : 2; i > 0; --i) {
        text += "," + std::to_string(in.u32());
      }
      break;
    }
    // An attachment in full: "a:<four ids>:<type name>:<record name>:<field>:<name>:<size>:<description>".
    case 54: {
      text = "a:" + std::to_string(in.u32());
      for (int i = 0; i < 3; ++i) {
        text += "," + std::to_string(in.u32());
      }
      for (int i = 0; i < 4; ++i) {
        text += ":" + in.string();
      }
      const int32_t size = in.i32();
      text += ":" + std::to_string(size);
      text += ":" + in.string();
      break;
    }
    // A binding: "<leaf>=<bound value>".
    case 100020: {
      text = in.string() + "=";
      text += read_value_of(in, in.u32());
      break;
    }
    case 33: {
      std::string parts[4];
      for (std::string& part : parts) {
        part = in.string();
      }
      text = "sel:" + parts[0] + "|" + parts[1] + "|" + parts[2] + "|" + parts[3];
      break;
    }
    case 45: text = "act'" + in.string() + "'"; break;
    default: text = "unknown type " + std::to_string(type);
  }
  return text;
}

inline std::string read_value(XdrReader& in, bool in_list) {
  std::string text = read_value_of(in, in.u32());
  if (in_list && in.u32() != 1) {
    text += " bad item flag";
  }
  return text;
}

// The values of a fetch reply that asked for `ids` without meta ids, one short text per id (read_value); a
// failure of the whole call is reported and gives no values.
inline std::vector<std::string> read_fetch_values(const std::string& results, const std::vector<int>& ids) {
  XdrReader in(results);
  std::vector<std::string> values;
  if (in.u32() != 0) {
    ErrorBody e = read_error_body(in);
    ADD_FAILURE() << "error reply " << e.reason << " " << e.message;
    return values;
  }
  for (int id : ids) {
    EXPECT_EQ(in.u32(), 1u) << id;
    values.push_back(read_value(in));
  }
  EXPECT_EQ(in.u32(), 0u);
  EXPECT_TRUE(in.at_end() && !in.failed());
  return values;
}

}  // namespace zrrpc_test

#endif
