/*
 * Checks the comparison of several listings by running it on generated files and holding its
 * events against a simple second solution. One helper writes the listings, opens and compares them
 * and walks the set twice; the other works out the events directly from names and objects. Both
 * return sorted events, so the order in which the walk reports them is not tested. Further tests
 * cover tracing, the warning about multiple names, failing opens and damaged input.
 */
#include "lib/mgrs/compare_merge/ddiff_set.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "lib/mgrs/compare_merge/ddiff_catalogue.h"
#include "lib/mgrs/compare_merge/mgrs_test_support.h"

namespace {

using mgrs_test::CapturedMessages;
using mgrs_test::expected;
using mgrs_test::Message;
using mgrs_test::ScratchDir;

// (name, oid) of each entry of one listing.
using Listing = std::vector<std::pair<std::string, std::string>>;

// Kind, link target, time and user are fixed, since the events depend on name and object only:
// ("a", "1") gives the line "1:a 1:1 1:0 0: 1:9 1:u ".
std::string listing_text(const Listing& entries) {
  auto field = [](const std::string& s) { return std::to_string(s.size()) + ":" + s + " "; };
  std::string text = "DDIFF_Format: 1\n" + field("header") + "\n";
  for (const auto& e : entries) text += field(e.first) + field(e.second) + "1:0 0: 1:9 1:u \n";
  return text;
}

// An event as (type, base name or "", other name or "", listing).
using Event = std::tuple<int, std::string, std::string, int>;

// The defaults describe a set that did not open; walk then returns early, and messages stays empty
// even if some were printed.
struct Walked {
  int open_result = 1;
  int identical = -1;
  bool walk_failed = false;
  std::vector<Event> events;
  std::vector<Message> messages;
};

Walked walk(const std::vector<Listing>& listings) {
  ScratchDir dir;
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < listings.size(); ++i)
    paths.push_back(dir.write("l" + std::to_string(i), listing_text(listings[i])));
  // These pointers refer into `paths`, which is complete by now and must not change while they are
  // in use.
  std::vector<const char*> names;
  for (const std::string& p : paths) names.push_back(p.c_str());
  Walked w;
  CapturedMessages captured;
  char** headers = nullptr;
  ddiff_set* set = nullptr;
  w.open_result = ddiff_set_open(static_cast<int>(names.size()), names.data(), &headers, &set);
  if (w.open_result != 0) return w;
  for (std::size_t i = 0; i < listings.size(); ++i) EXPECT_STREQ(headers[i], "header");
  EXPECT_EQ(ddiff_set_compare(set, &w.identical), 0);
  // The second pass must repeat the events of the first, which fails if ddiff_set_rewind leaves
  // used flags set.
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<Event> events;
    ddiff_set_rewind(set);
    // The cap ends a walk that does not come to report done.
    for (int steps = 0; steps < 100000; ++steps) {
      int done = 0;
      ddiff_event ev;
      if (ddiff_set_next(set, &done, &ev) != 0) {
        w.walk_failed = true;
        break;
      }
      if (done) break;
      events.push_back({ev.type, ev.base ? ev.base->name : "", ev.other ? ev.other->name : "", ev.listing});
    }
    std::sort(events.begin(), events.end());
    if (pass == 1) {
      EXPECT_EQ(events, w.events) << "a second walk differs";
    }
    w.events = events;
  }
  ddiff_set_close(set);
  w.messages = captured.messages;
  return w;
}

// What happened to every entry, told from names and objects alone (names and objects unique per listing): a
// base entry meets the entry of its name, else the entry of its object that has no base entry of its own
// name, else it is deleted; an entry of another listing that no base entry met is inserted.
std::vector<Event> model(const std::vector<Listing>& listings) {
  // Each listing is held against the base on its own. If the base has c with object 3 and the
  // listing has only 0 with object 3, the name c is missing there and 0 is no base name, so the
  // event is DDIFF_RENAMED from c to 0.
  std::vector<Event> events;
  const Listing& base = listings[0];
  auto name_in = [](const Listing& l, const std::string& name) {
    return std::find_if(l.begin(), l.end(), [&](const auto& e) { return e.first == name; });
  };
  for (std::size_t d = 1; d < listings.size(); ++d) {
    const Listing& other = listings[d];
    // Names of this listing that a base entry has taken. Looking up a name not yet in the map
    // creates it as false, so it counts as inserted.
    std::map<std::string, bool> met;
    for (const auto& b : base) {
      auto same = name_in(other, b.first);
      if (same != other.end()) {
        events.push_back(
            {same->second == b.second ? DDIFF_UNCHANGED : DDIFF_OTHER_OBJECT, b.first, b.first, int(d)});
        met[same->first] = true;
        continue;
      }
      auto moved = std::find_if(other.begin(), other.end(), [&](const auto& e) {
        return e.second == b.second && name_in(base, e.first) == base.end();
      });
      if (moved != other.end()) {
        events.push_back({DDIFF_RENAMED, b.first, moved->first, int(d)});
        met[moved->first] = true;
      } else {
        events.push_back({DDIFF_DELETED, b.first, "", int(d)});
      }
    }
    for (const auto& o : other) {
      if (!met[o.first]) events.push_back({DDIFF_INSERTED, "", o.first, int(d)});
    }
  }
  std::sort(events.begin(), events.end());
  return events;
}

TEST(DdiffSet, NamedCasesAgreeWithTheModel) {
  struct Case {
    const char* name;
    std::vector<Listing> listings;
    int identical;
  };
  const Listing base = {{"a", "1"}, {"b", "2"}, {"c", "3"}};
  // In "everything at once" object 2 stands as b, b and x in the three listings and forms a group
  // by object, although no name is complete. The c of listing 1 holds object 9 and is reported as
  // another object, which leaves d, holding object 3, as inserted.
  const Case cases[] = {
      {"same entries", {base, base}, 1},
      {"same entries in three listings", {base, base, base}, 1},
      {"renamed", {base, {{"a", "1"}, {"z", "2"}, {"c", "3"}}}, 0},
      {"renamed to a name sorting first", {base, {{"a", "1"}, {"b", "2"}, {"0", "3"}}}, 0},
      {"inserted in listing 2 of 3", {base, base, {{"a", "1"}, {"b", "2"}, {"bb", "9"}, {"c", "3"}}}, 0},
      {"deleted from listing 1 of 3", {base, {{"a", "1"}, {"c", "3"}}, base}, 0},
      {"other object under the same name", {base, {{"a", "1"}, {"b", "7"}, {"c", "3"}}}, 0},
      {"everything at once", {base, {{"b", "2"}, {"e", "1"}, {"c", "9"}, {"d", "3"}}, {{"x", "2"}}}, 0},
      {"empty listings", {{}, {}}, 1},
      {"empty base", {{}, base}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Walked w = walk(c.listings);
    ASSERT_EQ(w.open_result, 0);
    EXPECT_EQ(w.identical, c.identical);
    EXPECT_FALSE(w.walk_failed);
    EXPECT_EQ(w.events, model(c.listings));
    // No listing here repeats a name or an object, so not even a warning may come.
    EXPECT_TRUE(w.messages.empty());
  }
}

TEST(DdiffSet, RandomPairsAgreeWithTheModel) {
  for (unsigned seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    Listing base;
    int n = pick(15);
    for (int i = 0; i < n; ++i) base.push_back({"n" + std::to_string(i), "o" + std::to_string(i)});
    Listing other;
    // Starts above the base's numbers, which end at 13, so new names and objects do not meet old
    // ones and stay unique, as the model requires.
    int fresh = 100;
    for (const auto& e : base) {
      switch (pick(5)) {
        case 0: break;                                                              // deleted
        case 1: other.push_back({"r" + std::to_string(fresh++), e.second}); break;  // renamed
        case 2: other.push_back({e.first, "x" + std::to_string(fresh++)}); break;   // other object
        default: other.push_back(e); break;
      }
    }
    for (int k = pick(4); k > 0; --k, ++fresh) {
      other.push_back({"i" + std::to_string(fresh), "o" + std::to_string(fresh)});
    }
    // The order within a file must not matter, since ddiff_set_compare sorts the entries.
    std::shuffle(other.begin(), other.end(), rng);
    Walked w = walk({base, other});
    ASSERT_EQ(w.open_result, 0);
    // The identical flag is not checked, because a pair for which no change was drawn is equal.
    EXPECT_FALSE(w.walk_failed);
    EXPECT_EQ(w.events, model({base, other}));
  }
}

// A name twice in the base and not at all in the other listing is no pair of equal listings.
TEST(DdiffSet, IdenticalNeedsOneEntryOfEveryListing) {
  // Two entries are a multiple of two listings, so the count passes; the second entry is refused
  // because its listing is 0 where 1 is due.
  Walked w = walk({{{"a", "1"}, {"a", "1"}}, {}});
  ASSERT_EQ(w.open_result, 0);
  EXPECT_EQ(w.identical, 0);
  // The walk then finds the base's second entry where listing 1's should stand.
  EXPECT_TRUE(w.walk_failed);
  // The message is searched for among others: the repeated entry also brings the warning about
  // multiple names, and both passes report the error.
  EXPECT_NE(
      std::find(w.messages.begin(), w.messages.end(), expected(6, ddiff_catalogue, DDIFF_MSG_UNEXPECTED)),
      w.messages.end());
}

TEST(DdiffSet, TheWalkIsTracedWhenAsked) {
  // Set before the walk and put back right after it, so that tests comparing whole message lists
  // get no trace lines.
  imsg_set_trace_subsys("ddiff");
  imsg_set_trace_verbosity(3);
  Walked w = walk({{{"a", "1"}, {"b", "2"}}, {{"a", "1"}, {"c", "2"}}});
  imsg_set_trace_verbosity(0);
  imsg_set_trace_subsys("");
  std::vector<std::string> traced;
  for (const Message& m : w.messages) {
    if (m.kind == IMSG_KIND_TRACE) traced.push_back(m.text);
  }
  auto has = [&](const std::string& line) {
    return std::find(traced.begin(), traced.end(), line) != traced.end();
  };
  EXPECT_TRUE(has("---------Entries-----------\n"));
  EXPECT_TRUE(has("E[0]: a 1 (0) (0)\n"));
  EXPECT_TRUE(has("next: cur_ent = 0, cur_dir = 1, offset = 1\n"));
  EXPECT_TRUE(has("DDIFF_UNCHANGED a @ 0 1 (1) @ 1\n"));
  // b and c share object 2 and form a group behind the pair of a, hence the positions 2 and 3.
  EXPECT_TRUE(has("DDIFF_DRENAME b @ 2 -> c @ 3 2 (1)\n"));
}

TEST(DdiffSet, MultipleNamesForOneObjectWarnOnce) {
  // Object 1 has the entries a, b and e, three for two listings, so one listing must repeat and
  // the warning comes. Object 2 repeats in the same way but adds no second warning.
  Listing base = {{"a", "1"}, {"b", "1"}, {"c", "2"}, {"d", "2"}};
  Listing other = {{"e", "1"}, {"f", "2"}};
  Walked w = walk({base, other});
  ASSERT_EQ(w.open_result, 0);
  EXPECT_EQ(w.messages, (std::vector<Message>{expected(4, ddiff_catalogue, DDIFF_MSG_MULTIPLE_NAMES)}));
}

TEST(DdiffSet, TooFewOrUnreadableListingsFail) {
  ScratchDir dir;
  std::string good = dir.write("good", listing_text({{"a", "1"}}));
  std::string bad = dir.write("bad", "DDIFF_Format: 1\n1:h \n0: 1:x 1:0 0: 0: 0: \n");
  char** headers = nullptr;
  ddiff_set* set = nullptr;
  {
    // The count is refused before a path is opened, and the text goes to stderr and not through
    // the message catalogue.
    const char* one[] = {good.c_str()};
    CapturedMessages captured;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ddiff_set_open(1, one, &headers, &set), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "not enough dir-files to perform comparison!\n");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(captured.messages.empty());
  }
  {
    // The entry in `bad` has an empty name. The reader reports the field first, then the set adds
    // the path of the listing.
    const char* two[] = {good.c_str(), bad.c_str()};
    CapturedMessages captured;
    EXPECT_EQ(ddiff_set_open(2, two, &headers, &set), 1);
    EXPECT_EQ(set, nullptr);
    EXPECT_EQ(captured.messages,
              (std::vector<Message>{expected(6, ddiff_catalogue, DDIFF_MSG_CANNOT_READ_FIELD),
                                    expected(6, ddiff_catalogue, DDIFF_MSG_TROUBLE_READING, bad.c_str())}));
  }
}

// Random bytes and cut listings are refused or read, never a crash under the sanitizers.
TEST(DdiffSet, RandomAndTruncatedListingsNeverCrash) {
  ScratchDir dir;
  std::string whole = listing_text({{"a", "1"}, {"bb", "2"}, {"c", "3"}});
  std::string base = dir.write("base", whole);
  std::mt19937 rng(7);
  // Even rounds cut a good listing at a random length, from nothing to all of it. Odd rounds use
  // up to 199 random bytes, every second time behind a valid first line, so that the bytes get
  // past the check of that line.
  for (int round = 0; round < 300; ++round) {
    std::string text;
    if (round % 2 == 0) {
      text = whole.substr(0, rng() % (whole.size() + 1));
    } else {
      text = round % 4 == 1 ? "DDIFF_Format: 1\n" : "";
      for (int k = static_cast<int>(rng() % 200); k > 0; --k) text += static_cast<char>(rng() % 256);
    }
    std::string path = dir.write("fuzz", text);
    const char* paths[] = {base.c_str(), path.c_str()};
    CapturedMessages captured;
    char** headers = nullptr;
    ddiff_set* set = nullptr;
    // Either result is allowed and none is asserted; the test passes by running to its end.
    if (ddiff_set_open(2, paths, &headers, &set) == 0) {
      int identical = 0;
      ddiff_set_compare(set, &identical);
      ddiff_set_rewind(set);
      for (int steps = 0; steps < 1000; ++steps) {
        int done = 0;
        ddiff_event ev;
        if (ddiff_set_next(set, &done, &ev) != 0 || done) break;
      }
      ddiff_set_close(set);
    }
  }
}

}  // namespace
