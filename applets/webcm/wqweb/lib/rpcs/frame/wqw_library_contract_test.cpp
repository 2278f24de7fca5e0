// What every web operation relies on in the version-control libraries, checked against the stand-in: result
// codes and their texts, the message levels and their output slots, the internal-error log that leaves a
// status alone, the libraries' catalogue texts the operations print, and the cursors of the batched calls.
#include <cerrno>
#include <cstdarg>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/facade/wqw_sample_site_test_support.h"
#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/wqweb_test_support.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/site/rgy.h"

namespace {

TEST(WqwLibraryContract, ResultCodesAndTheirTexts) {
  const struct {
    int code;
    bool not_found;
    bool ok;
    const char* text;
  } cases[] = {
      {0, false, true, "Success"},
      {1033, false, true, "Done with a warning"},
      {1002, true, false, "Not found"},
      {1052, true, false, "Not found"},
      {1071, false, false, "No cleartext for a directory version"},
      {1003, false, false, "Not an object of a VOB"},
      {1001, false, false, "General failure"},
      {5, false, false, "I/O error"},
      {1038, false, false, "Checkouts are in the way"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    WCM_Status status;
    EXPECT_EQ(status.set_status(c.code), c.ok);
    EXPECT_EQ(status.status(), c.code) << "a library's code is kept as it is";
    EXPECT_EQ(status.is_not_found(), c.not_found);
    EXPECT_STREQ(tbs_strerror(c.code), c.text);
    // The status's own text of a code is the libraries' text, and none for success.
    EXPECT_STREQ(status.strerror(), c.ok ? "" : c.text);
  }
}

// Every slot of the 11-slot table records what it receives.
struct SlotRecorder {
  std::vector<std::pair<int, std::string>> received;
  template <int N>
  static void record(void* user, char* text) {
    static_cast<SlotRecorder*>(user)->received.emplace_back(N, text);
  }
};

TEST(WqwLibraryContract, MessageLevelsReachTheirSlots) {
  imsg_output_proc_t saved[IMSG_KIND_COUNT] = {};
  void* saved_user = nullptr;
  imsg_get_redirect_procs(saved, IMSG_KIND_COUNT, &saved_user);
  SlotRecorder recorder;
  const imsg_output_proc_t table[IMSG_KIND_COUNT] = {
      SlotRecorder::record<0>, SlotRecorder::record<1>, SlotRecorder::record<2>, SlotRecorder::record<3>,
      SlotRecorder::record<4>, SlotRecorder::record<5>, SlotRecorder::record<6>, SlotRecorder::record<7>,
      SlotRecorder::record<8>, SlotRecorder::record<9>, SlotRecorder::record<10>};
  imsg_set_redirect_procs(table, IMSG_KIND_COUNT, &recorder);
  imsg_output_proc_t read_back[IMSG_KIND_COUNT] = {};
  void* user = nullptr;
  imsg_get_redirect_procs(read_back, IMSG_KIND_COUNT, &user);

  // The levels the operations print at: warning, error, an error's follow-up line, trace.
  const struct {
    int level;
    const char* text;
  } levels[] = {{IMSG_KIND_WARNING, "warning 4\n"},
                {IMSG_KIND_ERROR, "error 6\n"},
                {IMSG_KIND_ERROR_MORE, "more 7\n"},
                {IMSG_KIND_TRACE, "trace 8\n"}};
  for (const auto& l : levels) EXPECT_EQ(imsg_print(l.level, "%s", IMSG_NO_CATALOGUE, l.text), 0) << l.level;
  EXPECT_EQ(imsg_print(IMSG_KIND_COUNT, "%s", IMSG_NO_CATALOGUE, "no slot\n"), -1);
  imsg_set_redirect_procs(saved, IMSG_KIND_COUNT, saved_user);

  EXPECT_EQ(IMSG_KIND_COUNT, 11);
  for (int i = 0; i < IMSG_KIND_COUNT; ++i) EXPECT_EQ(read_back[i], table[i]) << i;
  EXPECT_EQ(user, &recorder);
  ASSERT_EQ(recorder.received.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(recorder.received[i].first, levels[i].level);
    EXPECT_EQ(recorder.received[i].second, levels[i].text);
  }
}

TEST(WqwLibraryContract, AnInternalErrorLeavesTheStatusAlone) {
  wqweb_test::ScratchHome home;
  for (int code : {0, 1001, 1038}) {
    WCM_Status status;
    status.set_status(code);
    status.add_text("kept");
    errno = EAGAIN;
    tbs_log_int_error("WQRC", _tbs_cmsg_tbs_msg_table_adr(), 35, "some_rpc.cpp", 7);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(status.status(), code);
    EXPECT_STREQ(status.text(), "kept");
  }
  EXPECT_NE(home.read("log/internal_errors.log").find(" WQRC some_rpc.cpp:7: Internal error detected."),
            std::string::npos);
}

std::string tbs_text(int index, ...) {
  va_list args;
  va_start(args, index);
  char buffer[512];
  const int n = imsg_vsprintf(buffer, sizeof buffer, _tbs_cmsg_tbs_msg_table_adr(), index, args);
  va_end(args);
  return n < 0 ? "(cannot be loaded)" : buffer;
}

// The texts of the libraries' catalogue the operations print, with the arguments they pass.
TEST(WqwLibraryContract, TheLibrariesTextsTheOperationsPrint) {
  const struct {
    int index;
    std::string text;
    const char* holds;  // what the text must show of the arguments
  } cases[] = {
      {18, tbs_text(18, "/v/a.c", "Not found"), "\"/v/a.c\": Not found"},
      {20, tbs_text(20, "/v/a.c", "I/O error"), "\"/v/a.c\": I/O error"},
      {21, tbs_text(21, "RPC response stream", "I/O error"), "RPC response stream: I/O error"},
      {25, tbs_text(25, "/v/a.c", "Not found"), "\"/v/a.c\": Not found"},
      {35, tbs_text(35), "Internal error"},
      {38, tbs_text(38, "WQW_WsSyncFetch::add_ver_data_response"), "WQW_WsSyncFetch::add_ver_data_response"},
      {39, tbs_text(39), "memory"},
      {46, tbs_text(46, "view_cltxt", "Not found"), "view_cltxt: Not found"},
      {47, tbs_text(47, "tbs_str_to_oid", "x.y", "Invalid use, name or length"), "\"x.y\""},
      {77, tbs_text(77), "[...]"},
      {82, tbs_text(82, "-force"), "\"-force\""},
      {83, tbs_text(83, "Permission denied"), "Permission denied"},
      {92, tbs_text(92, "/v", "Not found"), "\"/v\": Not found"},
      {158, tbs_text(158), "too old"},
      {159, tbs_text(159), "too new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_NE(c.text.find(c.holds), std::string::npos) << c.text;
    if (c.index != 77) {
      EXPECT_EQ(c.text.back(), '\n') << c.text;
    }
  }
  // Text 77 stands where a column value is cut: at most 127 characters, on one line.
  EXPECT_LE(tbs_text(77).size(), 127u);
  EXPECT_EQ(tbs_text(77).find('\n'), std::string::npos);
}

// The registry's cursors, as the listings walk them: each call hands out the next batch; the call that finds
// nothing more closes the cursor and carries no entry; a find that matches nothing closes it at once.
class WqwLibraryContractOnSite : public wqweb_test::WqwSampleSite {};

TEST_F(WqwLibraryContractOnSite, RegistryCursorsEndWithAnEmptyBatch) {
  const char* region = nullptr;
  ASSERT_EQ(rgy_get_default_region(&region), 0);
  tbs_uuid_t nobody = {};
  struct Walk {
    const char* title;
    std::function<int(rgy_cursor_t*, rgy_entry_t*, int*)> batch;
    int entries;  // that the sample site has
  };
  const Walk walks[] = {
      {"repository tags of the region",
       [&](rgy_cursor_t* c, rgy_entry_t* e, int* n) {
         return rgy_get_entry(RGY_VOB_TAG, 0, region, c, 1, e, n);
       },
       2},
      {"a view tag found by its tag",
       [&](rgy_cursor_t* c, rgy_entry_t* e, int* n) {
         return rgy_findbystring_entry(RGY_VIEW_TAG, 0, region, 10, "bob_base", c, 1, e, n);
       },
       1},
      {"a uuid nothing has",
       [&](rgy_cursor_t* c, rgy_entry_t* e, int* n) {
         return rgy_findbyuuid_entry(RGY_VOB_OBJECT, 0, nullptr, 15, &nobody, c, 1, e, n);
       },
       0},
  };
  for (const Walk& w : walks) {
    SCOPED_TRACE(w.title);
    rgy_cursor_t cursor = nullptr;
    int seen = 0;
    for (int calls = 0; calls < 100; ++calls) {
      rgy_entry_t entry = nullptr;
      int count = -1;
      ASSERT_EQ(w.batch(&cursor, &entry, &count), 0);
      if (cursor == nullptr) {
        EXPECT_EQ(count, 0) << "the closing call carries no entry";
        break;
      }
      ASSERT_EQ(count, 1);
      rgy_delete_entry(entry);
      ++seen;
    }
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(seen, w.entries);
  }
}

}  // namespace
