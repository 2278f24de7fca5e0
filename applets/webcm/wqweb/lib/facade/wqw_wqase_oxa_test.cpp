// The facade's Oxa objects over the sample site's project repository: project "Sample" (streams
// Sample_Integration and alice_Sample_dev, activities fix_greeting and tidy_docs, baseline Sample_BL1 of the
// component "sample") and the change-request enabled project "Tracked".
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/facade/wqw_common_activity.h"
#include "applets/webcm/wqweb/lib/facade/wqw_sample_site_test_support.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/request/wq_web_request_handler.h"
#include "applets/webcm/wqweb/lib/wqw_config.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/vob/vob_handle.h"

namespace {

using wqweb_test::text_or_null;

// Checks the facade's calls on projects, folders, streams, activities, baselines and views by
// comparing what they write into out parameters with known sample data. The fixture turns entry
// arrays into string vectors, so one comparison covers content, count and order. Tests choose a
// user with act_as, call the facade, and sometimes change the repository directly through vcstore
// or force a failure through the VCSTORE_FAIL variable. The last test goes through the web request
// handler instead and compares the raw multipart reply. Steps within a test build on each other,
// so their order matters.
class WqwOxa : public wqweb_test::WqwSampleSite {
 protected:
  // "<title>|<name>|<selector>" of each entry.
  static std::vector<std::string> texts(const WQW_WQase::OXAObjectEntry* entries, int count) {
    // Entries are read by count alone, so a null list with a count of 0 gives an empty vector and
    // the pointer is never touched.
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
      out.push_back(text_or_null(entries[i].title) + "|" + text_or_null(entries[i].name) + "|" +
                    text_or_null(entries[i].selector));
    }
    return out;
  }
  // Keeps the order of the entries, so comparing the result with a vector also fails when the
  // right names come back in the wrong order.
  static std::vector<std::string> names(const WQW_WQase::OXAObjectEntry* entries, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
      out.push_back(text_or_null(entries[i].name));
    }
    return out;
  }
  using Lister = void (WQW_WQase::*)(const char*, int, WCM_MemPool&, WQW_WQase::OXAObjectEntry**, int&,
                                     WCM_Status&);
};

TEST_F(WqwOxa, ListsOfProjectsFoldersStreamsAndActivities) {
  // The same list and count are passed to call after call, so each check must come before the next
  // call overwrites them.
  WQW_WQase::OXAObjectEntry* list = nullptr;
  int count = 0;
  WCM_Status status;
  facade_.get_proj_list("\\samplepvob", pool_, &list, count, status);
  ASSERT_EQ(status.status(), 0) << status.text();
  EXPECT_EQ(names(list, count), std::vector<std::string>{"Sample"}) << "Tracked is change-request enabled";

  // An empty folder selector lists the top level, which holds just Products. Passing the selector
  // of Products goes one level down, and there Tracked does appear, although get_proj_list leaves
  // it out.
  facade_.get_folder_contents("\\samplepvob", "", pool_, &list, count, status);
  EXPECT_EQ(names(list, count), std::vector<std::string>{"Products"});
  facade_.get_folder_contents("\\samplepvob", "folder:Products@\\samplepvob", pool_, &list, count, status);
  EXPECT_EQ(names(list, count), (std::vector<std::string>{"Sample", "Tracked"}));

  // Each row pairs a selector and flags with a user. For project Sample, flags 0 gives both
  // streams, STREAM_LIST_DEVELOPMENT drops Sample_Integration, and STREAM_LIST_MINE run as admin
  // leaves only Sample_Integration. The last row starts from a stream selector instead of a
  // project and gets the stream below it.
  struct Case {
    const char* selector;
    int flags;
    const char* user;
    std::vector<std::string> names;
  } cases[] = {
      {"project:Sample@\\samplepvob", 0, "alice", {"Sample_Integration", "alice_Sample_dev"}},
      {"project:Sample@\\samplepvob", WQW_WQase::STREAM_LIST_DEVELOPMENT, "alice", {"alice_Sample_dev"}},
      {"project:Sample@\\samplepvob", WQW_WQase::STREAM_LIST_MINE, "admin", {"Sample_Integration"}},
      {"stream:Sample_Integration@\\samplepvob",
       WQW_WQase::STREAM_LIST_CHILDREN,
       "alice",
       {"alice_Sample_dev"}},
  };
  for (const Case& c : cases) {
    // The user must be set before the listing, because the STREAM_LIST_MINE row expects admin's
    // stream and not alice's.
    act_as(c.user);
    facade_.get_stream_list(c.selector, c.flags, pool_, &list, count, status);
    EXPECT_EQ(status.status(), 0) << status.text();
    EXPECT_EQ(names(list, count), c.names) << c.selector << " " << c.flags;
  }

  act_as("alice");
  facade_.get_activities("stream:alice_Sample_dev@\\samplepvob", true, pool_, &list, count, status);
  ASSERT_EQ(status.status(), 0) << status.text();
  EXPECT_EQ(texts(list, count),
            (std::vector<std::string>{"Fix the greeting|fix_greeting|activity:fix_greeting@\\samplepvob",
                                      "Tidy the guide|tidy_docs|activity:tidy_docs@\\samplepvob"}))
      << "sorted by title";
  {
    // Retitles tidy_docs behind the facade's back. "Tidy the guide" sorted after "Fix the
    // greeting", but "A tidy guide" sorts before it, so the next listing must swap the two. A sort
    // by name would still put fix_greeting first.
    vcstore::VobRecord r;
    ASSERT_TRUE(vcstore::find_vob_by_tag("\\samplepvob", r));
    vcstore::set_title(r, vcstore::find_oxa(r, vcstore::kOxaActivity, "tidy_docs"), "A tidy guide");
  }
  facade_.get_activities("stream:alice_Sample_dev@\\samplepvob", false, pool_, &list, count, status);
  EXPECT_EQ(names(list, count), (std::vector<std::string>{"tidy_docs", "fix_greeting"}))
      << "the title decides the order, not the name";
  {
    // Locks the activity that now sorts first, so the next listing must shrink from two entries to
    // one.
    vcstore::VobRecord r;
    ASSERT_TRUE(vcstore::find_vob_by_tag("\\samplepvob", r));
    vcstore::set_oxa_locked(r, vcstore::find_oxa(r, vcstore::kOxaActivity, "tidy_docs"), true);
  }
  facade_.get_activities("stream:alice_Sample_dev@\\samplepvob", false, pool_, &list, count, status);
  EXPECT_EQ(names(list, count), std::vector<std::string>{"fix_greeting"})
      << "a locked activity is never listed";
  act_as("bob");
  // list still points at alice's entries here, so the null check below shows that an empty result
  // resets the pointer as well as the count.
  facade_.get_activities("stream:alice_Sample_dev@\\samplepvob", true, pool_, &list, count, status);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(list, nullptr);
}

TEST_F(WqwOxa, BaselinesOfAComponentCoverItsDerivedTimelines) {
  WQW_WQase::OXAObjectEntry* list = nullptr;
  int count = 0;
  WCM_Status status;
  // The first argument selects by stream and the second by component. The component gives both
  // baselines, the integration stream only Sample_BL1, and leaving both empty is refused with
  // 1072.
  facade_.get_baselines("", "component:sample@\\samplepvob", pool_, &list, count, status);
  ASSERT_EQ(status.status(), 0) << status.text();
  EXPECT_EQ(names(list, count), (std::vector<std::string>{"Sample_BL1", "sample_INITIAL"}));
  facade_.get_baselines("stream:Sample_Integration@\\samplepvob", "", pool_, &list, count, status);
  EXPECT_EQ(names(list, count), std::vector<std::string>{"Sample_BL1"});
  facade_.get_baselines("", "", pool_, &list, count, status);
  EXPECT_EQ(status.status(), 1072);

  // Makes the named repository step report itself unavailable. The same component query that
  // succeeded above must then fail as a whole, with a null list and a zero count instead of a
  // partial result.
  setenv("VCSTORE_FAIL", "SUM_Baseline::timelines_based_on_this.unavailable", 1);
  WCM_Status unavailable;
  facade_.get_baselines("", "component:sample@\\samplepvob", pool_, &list, count, unavailable);
  EXPECT_EQ(unavailable.status(), 1001);
  EXPECT_STREQ(unavailable.text(), "Unable to get all baselines; one or more VOBs are unavailable\n");
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(count, 0);
}

TEST_F(WqwOxa, ViewsStreamsAndTheirQuestions) {
  const std::string dev = view_root("alice_Sample_dev");
  const std::string integration = view_root("Sample_Integration");
  WCM_Status status;
  EXPECT_TRUE(facade_.is_oxa_view(dev.c_str(), status));
  EXPECT_FALSE(facade_.is_oxa_intview(dev.c_str(), status));
  EXPECT_TRUE(facade_.is_oxa_intview(integration.c_str(), status));
  EXPECT_FALSE(facade_.is_oxa_view(view_root("bob_base").c_str(), status));
  EXPECT_TRUE(facade_.is_integration_stream("stream:Sample_Integration@\\samplepvob", status));
  EXPECT_FALSE(facade_.is_integration_stream("stream:alice_Sample_dev@\\samplepvob", status));
  EXPECT_TRUE(facade_.is_in_component(dev.c_str(), "/sample/src/hello.c", status));
  EXPECT_TRUE(facade_.is_in_component(dev.c_str(), "/sample/src/not_yet_made.c", status))
      << "a name not yet made is judged by its folder";

  // No buffer length is passed to get_view_streams, so the caller must provide enough room. The
  // longest selector expected here is 37 characters plus its terminator.
  char stream[256];
  char target[256];
  facade_.get_view_streams("alice_Sample_dev", stream, target, status);
  EXPECT_STREQ(stream, "stream:alice_Sample_dev@\\samplepvob");
  EXPECT_STREQ(target, "stream:Sample_Integration@\\samplepvob");
  // target still holds the integration stream's selector from the previous call, so the check for
  // an empty string proves that the buffer is cleared and not just left alone.
  facade_.get_view_streams("Sample_Integration", stream, target, status);
  EXPECT_STREQ(target, "") << "an integration stream has no deliver target";

  WQW_WQase::OXAObjectEntry entry;
  facade_.get_activity("alice_Sample_dev", pool_, entry, status);
  EXPECT_STREQ(entry.name, "fix_greeting");
  // A view without a current activity is told apart by code 1002 with empty text, so a caller that
  // looks only at the text would miss it. The separate object keeps this expected code out of the
  // shared status.
  WCM_Status none;
  facade_.get_activity("Sample_Integration", pool_, entry, none);
  EXPECT_EQ(none.status(), 1002);
  EXPECT_STREQ(none.text(), "") << "none is not an error";
  facade_.get_project(dev.c_str(), entry, pool_, status);
  EXPECT_STREQ(entry.selector, "project:Sample@\\samplepvob");
  WCM_Status no_view;
  facade_.get_project("/no/such/view", entry, pool_, no_view);
  EXPECT_NE(no_view.status(), 0);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. The rest of the message, after the colon, is left open.
  EXPECT_EQ(std::string(no_view.text())
                .rfind("Unable to determine which stream the view \"/no/such/view\" is attached to: ", 0),
            0u)
      << "a root that is no view is named as the stream's; got " << no_view.text();
  // A project, a development stream and the integration stream itself must all lead to the same
  // integration stream.
  for (const char* selector : {"project:Sample@\\samplepvob", "stream:alice_Sample_dev@\\samplepvob",
                               "stream:Sample_Integration@\\samplepvob"}) {
    WCM_Status found;
    facade_.get_integration_stream(selector, pool_, entry, found);
    EXPECT_EQ(found.status(), 0) << selector << ": " << found.text();
    EXPECT_STREQ(entry.name, "Sample_Integration") << selector;
  }
  WQW_WQase::ViewTagEntry* views = nullptr;
  int count = 0;
  facade_.get_stream_views("stream:alice_Sample_dev@\\samplepvob", 0, pool_, &views, count, status);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(views[0].tag, "alice_Sample_dev");
  EXPECT_EQ(text_or_null(views[0].host_path), dev);
}

TEST_F(WqwOxa, MakingAndRemovingObjects) {
  act_as("admin");
  WCM_Status status;
  // The folder has to exist first, since both projects below name it as their parent.
  facade_.create_folder("Archive", "folder:RootFolder@\\samplepvob", pool_, status);
  ASSERT_EQ(status.status(), 0) << status.text();
  char stream[1024];
  const char* components[] = {"component:sample@\\samplepvob"};
  facade_.create_project("project:Second@\\samplepvob", "folder:Archive@\\samplepvob",
                         "project:Sample@\\samplepvob", components, 1, nullptr, 0, "full", pool_, stream,
                         status);
  ASSERT_EQ(status.status(), 0) << status.text();
  // The new stream's selector is written back into the caller's buffer, and its name is the
  // project's name plus "_Integration".
  EXPECT_STREQ(stream, "stream:Second_Integration@\\samplepvob");
  EXPECT_TRUE(facade_.is_integration_stream(stream, status));

  WCM_Status no_repository;
  // "Lonely" lacks the "@\samplepvob" part that the first project's selector had, so the call
  // fails with 1001. The failure does not undo everything: the listing below still finds the
  // project in the folder.
  facade_.create_project("Lonely", "folder:Archive@\\samplepvob", nullptr, components, 1, nullptr, 0, nullptr,
                         pool_, stream, no_repository);
  EXPECT_EQ(no_repository.status(), 1001);
  EXPECT_STREQ(no_repository.text(), "Unable to identify project VOB from \"Lonely\"\n");
  WQW_WQase::OXAObjectEntry* list = nullptr;
  int count = 0;
  facade_.get_folder_contents("\\samplepvob", "folder:Archive@\\samplepvob", pool_, &list, count, status);
  EXPECT_EQ(names(list, count), (std::vector<std::string>{"Second", "Lonely"}))
      << "the project was made without its stream";

  // Removes only Lonely. Second stays in Archive, and that is what makes the folder removal below
  // fail with 1038.
  facade_.remove_project("project:Lonely@\\samplepvob", pool_, status);
  EXPECT_EQ(status.status(), 0) << status.text();
  WCM_Status busy;
  facade_.remove_folder("folder:Archive@\\samplepvob", pool_, busy);
  EXPECT_EQ(busy.status(), 1038) << "the folder still holds a project";
  EXPECT_STREQ(busy.text(),
               "Unable to remove folder \"folder:Archive@\\samplepvob\": Checkouts are in the way\n");
  WCM_Status missing;
  facade_.remove_activity("activity:nothing@\\samplepvob", pool_, missing);
  EXPECT_EQ(missing.status(), 1002);
}

TEST_F(WqwOxa, SettingTheCurrentActivity) {
  char tag[] = "alice_Sample_dev";
  SUM_Activity fix;
  SUM_Activity tidy;
  ASSERT_EQ(SUM_Activity::construct_from_selector("activity:fix_greeting@\\samplepvob", SUM_Vob(), 1, fix),
            0);
  ASSERT_EQ(SUM_Activity::construct_from_selector("activity:tidy_docs@\\samplepvob", SUM_Vob(), 1, tidy), 0);
  // Any attempt to run the set-activity command would now fail. fix_greeting is already the
  // current activity of this view, so a status of 0 shows that the command was skipped.
  setenv("VCSTORE_FAIL", "sumcmd_setactivity", 1);
  WCM_Status status;
  WQW_WQase::set_current_activity_by_view_tag(tag, WQW_CommonActivity(fix, nullptr), pool_, status);
  EXPECT_EQ(status.status(), 0) << "the current activity again runs no command (it would fail)";
  // Must be cleared before the next call, which really changes the activity and so needs the
  // command to work.
  unsetenv("VCSTORE_FAIL");
  // Names the view by a path inside it, not by its tag. Reading the activity back by tag below
  // confirms that both reach the same view.
  facade_.set_activity((view_root("alice_Sample_dev") + "/sample/src").c_str(),
                       WQW_CommonActivity(tidy, nullptr), pool_, status);
  ASSERT_EQ(status.status(), 0) << status.text();
  WQW_WQase::OXAObjectEntry entry;
  facade_.get_activity("alice_Sample_dev", pool_, entry, status);
  EXPECT_STREQ(entry.name, "tidy_docs");
}

// The request entry's answer to one GET.
std::string serve(const std::string& query) {
  WQW_Config::newInstance(nullptr, false, nullptr, "", 100, nullptr, nullptr, 0, "LF", nullptr, -1, 0);
  std::istringstream in;
  std::ostringstream out;
  WQWebRequestHandler handler;
  // The input stream stays empty because a GET carries its arguments in QUERY_STRING. The request
  // must be read before the response is generated.
  handler.read_request(in, {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}});
  handler.generate_response(out);
  return out.str();
}

TEST_F(WqwOxa, StreamsOfAProjectThroughTheRequestEntry) {
  const std::string b = "------------------------aAJYnbd98Xui1cX9oiQh";
  // The explicit lengths are needed because the text contains null characters, and a plain literal
  // would be cut at the first one. Each stream is a name and a selector, both null-terminated: 19
  // + 38 = 57 and 17 + 36 = 53 bytes, together the 110 announced in the headers.
  const std::string body = std::string("Sample_Integration\0stream:Sample_Integration@\\samplepvob\0", 57) +
                           std::string("alice_Sample_dev\0stream:alice_Sample_dev@\\samplepvob\0", 53);
  struct Case {
    const char* project;
    std::string result;
  } cases[] = {
      {"project%3ASample%40%5Csamplepvob",
       "Content-ID: RpcResult\r\nContent-Type: application/octet-stream\r\nContent-Length: 110\r\n"
       "numStreams: 2\r\nlenStrings: 110\r\n\r\n" +
           body},
      {"project%3AEmpty%40%5Csamplepvob",
       "Content-ID: RpcResult\r\nContent-Type: application/octet-stream\r\nContent-Length: 0\r\n"
       "numStreams: 0\r\nlenStrings: 0\r\n\r\n"},
  };
  act_as("admin");
  WCM_Status made;
  facade_.create_folder("Spare", "folder:Products@\\samplepvob", pool_, made);
  {
    // Makes the project directly in the repository and gives it no stream, whereas a successful
    // create_project also makes an integration stream. This provides the case with numStreams 0
    // and an empty body.
    vcstore::VobRecord r;
    ASSERT_TRUE(vcstore::find_vob_by_tag("\\samplepvob", r));
    vcstore::make_project(r, "Empty", vcstore::find_oxa(r, vcstore::kOxaFolder, "Spare"), {});
  }
  for (const Case& c : cases) {
    // Decoded, the arguments read projectSelector=project:Sample@\samplepvob followed by a
    // newline, which is the %0A at the end.
    const std::string out =
        serve(std::string("rpc=WQW_WQase%3A%3Astreams_of_project_rpc&rpcargs=projectSelector%3D") +
              c.project + "%0A");
    const std::string expected = "Content-Type: multipart/mixed; boundary=" + b + "\r\n\r\n--" + b + "\r\n" +
                                 c.result + "\r\n--" + b + "\r\nContent-ID: Status\r\n";
    // Compares only the start of the reply, up to the Status part's Content-ID line. The remaining
    // headers are not pinned down, and the next check just looks for a zero status somewhere in
    // the output.
    EXPECT_EQ(out.substr(0, expected.size()), expected) << c.project;
    EXPECT_NE(out.find("\r\nStatus: 0\r\n"), std::string::npos) << out;
  }
}

}  // namespace
