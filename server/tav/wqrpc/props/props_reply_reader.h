// Test-side reading of a fetch_props reply of the program, item by item, with the wire kit's reader (never
// the server's code): the reply is FALSE, then per property TRUE and one item (a list holds its entries),
// then FALSE. Items are decoded by their value-type code:
//
//   100001 string, 100007 date, 100019 XML          a text            100002 empty     the value type
//   100003 enum, 100005 int                         an int            100006 bool      a boolean
//   100004 oid, 4 view, 1 VOB                       four words        100011 unsupported, 100012 unavailable
//   100013 error                                    reason, message, -1, 0, 0
//   100008 list                                     element type, TRUE, entries each followed by TRUE, 100009
//   2 VOB tag, 5 view tag, 11 view-resident object  two texts         6 view-resident name   a text
//   100020 binding                                  a text, 6, the text again
//   8-10, 12-26, 28, 53 repository objects          four words (the replica), the dbid, 0
#ifndef WQRPC_PROPS_PROPS_REPLY_READER_H
#define WQRPC_PROPS_PROPS_REPLY_READER_H

#include "server/tav/wqrpc/wqrpc_site_test_support.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace wqrpc_test {

struct Item {
  int32_t code = 0;
  std::string text, text2;
  int32_t number = 0;  // enum tag, int, the type of an empty value, a list's element type, an error's reason
  bool flag = false;
  std::vector<uint32_t> id;  // oid, uuid, replica
  uint32_t dbid = 0;
  std::vector<Item> entries;  // of a list
  bool operator==(const Item& o) const {
    return code == o.code && text == o.text && text2 == o.text2 && number == o.number && flag == o.flag &&
           id == o.id && dbid == o.dbid && entries == o.entries;
  }
};

inline std::ostream& operator<<(std::ostream& out, const Item& item) {
  out << "{" << item.code;
  if (!item.text.empty()) out << " '" << item.text << "'";
  if (!item.text2.empty()) out << " '" << item.text2 << "'";
  if (item.number) out << " n=" << item.number;
  if (item.flag) out << " true";
  if (!item.id.empty()) out << " id=" << std::hex << item.id[0] << std::dec;
  if (item.dbid) out << " dbid=" << item.dbid;
  for (const Item& e : item.entries) out << " " << e;
  return out << "}";
}

// Items as tests write their expectations.
inline Item make_item(int32_t code, const std::string& text = std::string(), int32_t number = 0,
                      bool flag = false) {
  Item item;
  item.code = code;
  item.text = text;
  item.number = number;
  item.flag = flag;
  return item;
}
inline Item text_item(const std::string& text) { return make_item(100001, text); }
inline Item empty_item(int32_t type) { return make_item(100002, "", type); }
inline Item enum_item(int32_t tag) { return make_item(100003, "", tag); }
inline Item int_item(int32_t value) { return make_item(100005, "", value); }
inline Item bool_item(bool value) { return make_item(100006, "", 0, value); }
inline Item unsupported_item() { return make_item(100011); }
inline Item object_item(int32_t code, const std::vector<uint32_t>& replica, uint32_t dbid) {
  Item item = make_item(code);
  item.id = replica;
  item.dbid = dbid;
  return item;
}
inline Item list_item(int32_t element_type, const std::vector<Item>& entries) {
  Item item = make_item(100008, "", element_type);
  item.entries = entries;
  return item;
}

inline bool carries_dbid(int32_t code) {
  return (code >= 8 && code <= 10) || (code >= 12 && code <= 26) || code == 28 || code == 53;
}

inline std::vector<uint32_t> read_words(XdrReader& in) {
  std::vector<uint32_t> words(4);
  for (uint32_t& w : words) w = in.u32();
  return words;
}

inline Item read_item(XdrReader& in, int32_t code) {
  Item item;
  item.code = code;
  switch (code) {
    case 100001:
    case 100007:
    case 100019:
    case 6: item.text = in.string(); break;
    case 100002:
    case 100003:
    case 100005: item.number = in.i32(); break;
    case 100006: item.flag = in.u32() != 0; break;
    case 100004:
    case 1:
    case 4: item.id = read_words(in); break;
    case 100011:
    case 100012: break;
    case 100013:
      item.number = in.i32();
      item.text = in.string();
      in.i32();
      in.i32();
      in.i32();
      break;
    case 2:
    case 5:
    case 11:
      item.text = in.string();
      item.text2 = in.string();
      break;
    case 100020:
      item.text = in.string();
      in.i32();
      item.text2 = in.string();
      break;
    case 100008: {
      item.number = in.i32();
      in.u32();
      while (!in.failed() && !in.at_end()) {
        const int32_t next = in.i32();
        if (next == 100009) break;
        item.entries.push_back(read_item(in, next));
        if (next != 100013) in.u32();
      }
      break;
    }
    default:
      if (carries_dbid(code)) {
        item.id = read_words(in);
        item.dbid = in.u32();
        in.u32();
      }
  }
  return item;
}

// The items of a reply, one per property; `ok` false for an error reply or bytes left over.
inline std::vector<Item> read_fetch_reply(const std::string& results, bool* ok = nullptr) {
  XdrReader in(results);
  std::vector<Item> items;
  bool good = in.u32() == 0;
  while (good && !in.failed() && in.u32() == 1) items.push_back(read_item(in, in.i32()));
  good = good && !in.failed() && in.at_end();
  if (ok != nullptr) *ok = good;
  return items;
}

}  // namespace wqrpc_test

#endif
