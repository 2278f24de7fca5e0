// Stream creation and baseline recommendation through the real program: streams made under a project and
// under a stream, a name already taken, and recommendations through a temporary view that never outlives
// its request.
#include "server/tav/wqrpc/post_test_support.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/wqweb_test_support.h"
#include "platform/vcstore/oxa/sum_oxa.h"

namespace {

using wqrpc_test::login_arguments;
using wqrpc_test::OperationsOverTheWire;
using wqweb_test::ResponsePart;

// Sends calls to a running server and checks each answer from two sides: the response parts that
// come back, and the site's own data read directly through SUM objects. The tests get the parts
// from ask, and the helpers of Streams read the site inside on_site. Most tests walk a table of
// cases against one site, so a later row or call sees what an earlier one made, recommended or
// used up. Refusals are checked for what they leave behind as well as for their status and
// message.
const char k_mkstream[] = "WQW_WQase::mkstream_rpc";
const char k_recommend[] = "WQW_WQase::recommend_baseline_rpc";
const char k_integration[] = "stream:Sample_Integration@\\samplepvob";

// The parent goes into the Project line whether it is a project or a stream selector;
// k_integration is passed this way. Keep all seven lines: a request that stops after Project is
// answered with status 1001 and "premature end".
std::string mkstream_args(const std::string& stream, const std::string& parent, bool recommend = false) {
  return "Stream=" + stream + "\nProject=" + parent +
         "\nIntegration=0\nReadOnly=0\nDefStream=\nRecommend=" + (recommend ? "1" : "0") +
         "\nComment=made by a test\n";
}

// Each helper starts with a fallback value, lets the on_site block overwrite it through a
// reference capture, and returns it afterwards, because the block itself returns nothing.
class Streams : public OperationsOverTheWire {
 protected:
  // The requests run as admin, also the one that makes a stream under alice_Sample_dev.
  std::string login_call() const override { return login_arguments({"admin", "sample-admin", "", ""}); }

  // The stream's parent stream's name ("" for none), or "(none)" when there is no such stream.
  std::string parent_of(const char* selector) {
    std::string out = "(none)";
    on_site([&] {
      SUM_Stream stream;
      if (SUM_Stream::construct_from_selector(selector, SUM_Vob(), 0, stream) != 0) return;
      SUM_Stream parent;
      SUM_String name;
      // A stream that exists but whose parent cannot be read, or whose parent's name cannot, gives
      // the empty result and not "(none)". That keeps "(none)" usable as proof that the selector
      // resolves to no stream.
      out = stream.parent_stream(parent) == 0 && parent.name(name) == 0 ? name.string() : "";
    });
    return out;
  }
  // The name of the stream a selector names, or "(none)".
  std::string name_of(const char* selector) {
    std::string out = "(none)";
    on_site([&] {
      SUM_Stream stream;
      SUM_String name;
      // A stream that resolves but whose name cannot be read also stays "(none)".
      if (SUM_Stream::construct_from_selector(selector, SUM_Vob(), 0, stream) == 0 && stream.name(name) == 0)
        out = name.string();
    });
    return out;
  }
  std::vector<std::string> recommended(const char* selector) {
    std::vector<std::string> out;
    on_site([&] {
      SUM_Stream stream;
      // An ASSERT inside the lambda leaves only the lambda. The helper still returns, here with an
      // empty list, but the test is already marked as failed.
      ASSERT_EQ(SUM_Stream::construct_from_selector(selector, SUM_Vob(), 0, stream), 0);
      SUM_BaselineList list;
      ASSERT_EQ(stream.rec_baselines(list), 0);
      // Names keep the order in which rec_baselines lists them, and callers compare whole vectors,
      // so order and number both count.
      for (const SUM_Baseline& b : list) {
        SUM_String name;
        b.name(name);
        out.push_back(name.string());
      }
    });
    return out;
  }
  int view_count(const char* selector) {
    // No real count is -1, so a failed lookup cannot pass for a stream without views.
    int out = -1;
    on_site([&] {
      SUM_Stream stream;
      ASSERT_EQ(SUM_Stream::construct_from_selector(selector, SUM_Vob(), 0, stream), 0);
      SUM_ViewList views;
      ASSERT_EQ(stream.views(views), 0);
      out = views.count();
    });
    return out;
  }
};

TEST_F(Streams, StreamsAreMadeUnderAProjectAndUnderAStream) {
  struct Case {
    const char* title;
    std::string rpcargs;
    const char* selector;
    const char* parent;
  };
  // The first row names only the project, yet expects Sample_Integration as parent: a stream made
  // under a project becomes a child of its integration stream. The third row gives a full selector
  // in place of a bare name and expects the development stream itself as parent.
  const Case cases[] = {
      {"a name under a project, its repository written with slashes",
       mkstream_args("admin_dev", "project:Sample@/samplepvob"), "stream:admin_dev@\\samplepvob",
       "Sample_Integration"},
      {"a name under a stream, recommended at once", mkstream_args("child_dev", k_integration, true),
       "stream:child_dev@\\samplepvob", "Sample_Integration"},
      {"a selector under a development stream",
       mkstream_args("stream:grandchild@\\samplepvob", "stream:alice_Sample_dev@\\samplepvob"),
       "stream:grandchild@\\samplepvob", "alice_Sample_dev"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::vector<ResponsePart> parts = ask(k_mkstream, c.rpcargs);
    // This has to be an ASSERT, since the checks below index parts[0] and parts[1].
    ASSERT_EQ(ids(parts), (std::vector<std::string>{"newStream", "Status"})) << last_response_;
    // The resource's selector, as the property requests write it, names the new stream.
    EXPECT_NE(name_of(c.selector), "(none)");
    // The header holds a dbid: selector, which cannot be compared as text with the one in the
    // case, so both are resolved to names. Two failed lookups would compare equal as "(none)"; the
    // check before this one rules that out.
    EXPECT_EQ(name_of(parts[0].header("selector").c_str()), name_of(c.selector));
    EXPECT_EQ(parts[0].header("selector").rfind("dbid:", 0), 0u) << parts[0].header("selector");
    EXPECT_EQ(parts[1].header("Status"), "0");
    EXPECT_EQ(parent_of(c.selector), c.parent);
  }
}

TEST_F(Streams, ANameTakenOrAParentThatIsNeitherIsRefused) {
  struct Case {
    const char* title;
    std::string rpcargs;
    const char* status;
    std::string text;
  };
  // The last two rows differ in where the repository part fails: \sample is another repository
  // than the project's and gives 1072, while \nosuchvob cannot be found and gives 1002. Both are
  // sent with a slash and come back in the message with a backslash.
  const Case cases[] = {
      {"an existing stream", mkstream_args("Sample_Integration", "project:Sample@\\samplepvob"), "100005",
       "Stream ,\"stream:Sample_Integration@\\samplepvob\", already exists.\n"},
      {"no such parent", mkstream_args("x_dev", "project:Nothing@\\samplepvob"), "1002", ""},
      {"a line missing", "Stream=x\nProject=y\n", "1001", "premature end"},
      {"a selector in another repository than the project's",
       mkstream_args("stream:elsewhere@/sample", "project:Sample@\\samplepvob"), "1072",
       "Unable to create stream \"stream:elsewhere@\\sample\" in project"},
      {"a selector in no repository",
       mkstream_args("stream:elsewhere@/nosuchvob", "project:Sample@\\samplepvob"), "1002",
       "Unable to create stream \"stream:elsewhere@\\nosuchvob\" in project"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::vector<ResponsePart> parts = ask(k_mkstream, c.rpcargs);
    // A refusal is a lone Status part with the message in its body; no newStream part comes with
    // it.
    ASSERT_EQ(parts.size(), 1u) << last_response_;
    EXPECT_EQ(parts[0].header("Status"), c.status);
    EXPECT_NE(parts[0].body.find(c.text), std::string::npos) << parts[0].body;
  }
  EXPECT_EQ(parent_of("stream:x_dev@\\samplepvob"), "(none)");
  EXPECT_EQ(name_of("stream:elsewhere@\\samplepvob"), "(none)") << "nothing made under the name asked for";
}

TEST_F(Streams, ARecommendationUsesATemporaryViewThatAlwaysGoes) {
  // The count is taken before any request and compared later, so views the stream already has do
  // not matter.
  const int views = view_count(k_integration);
  struct Case {
    const char* title;
    std::string baselines;
    std::string text;  // in the Status part's body
    std::vector<std::string> recommended;
  };
  // The order of the rows matters. The remark "Sample_BL1 -> sample_INITIAL" in the second row
  // needs the recommendation set by the first, and the third row, which sends no baseline, expects
  // the second row's recommendation unchanged.
  const Case cases[] = {
      {"one baseline", "BaselineSelector=baseline:Sample_BL1@\\samplepvob\n", "", {"Sample_BL1"}},
      {"an earlier baseline: the library's remark reaches the client",
       "BaselineSelector=baseline:sample_INITIAL@\\samplepvob\n",
       "component sample: Sample_BL1 -> sample_INITIAL\n",
       {"sample_INITIAL"}},
      {"none", "", "", {"sample_INITIAL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::vector<ResponsePart> parts =
        ask(k_recommend, std::string("StreamSelector=") + k_integration + "\n" + c.baselines);
    ASSERT_EQ(parts.size(), 1u) << last_response_;
    EXPECT_EQ(parts[0].header("Status"), "0");
    EXPECT_NE(parts[0].body.find(c.text), std::string::npos) << parts[0].body;
    // A new recommendation replaces the old one: after the second row the list is sample_INITIAL
    // alone, without Sample_BL1.
    EXPECT_EQ(recommended(k_integration), c.recommended);
    EXPECT_EQ(view_count(k_integration), views) << "no temporary view is left";
  }
}

// The library refuses the recommendation once.
class StreamsWithAFailingRecommendation : public Streams {
 protected:
  // The base version is not called, so this list must hold all the settings the server needs
  // besides the failure. Both tests below rely on the failure being unspent when their first
  // request arrives.
  std::vector<std::string> environment() const override {
    return site_.environment({"ZRSTORE_HOME=" + zr_home(), "VCSTORE_FAIL=SUM_Stream::set_recbls"});
  }
};

TEST_F(StreamsWithAFailingRecommendation, TheTemporaryViewGoesAndTheFailureIsTheStatus) {
  const int views = view_count(k_integration);
  const std::vector<ResponsePart> parts =
      ask(k_recommend, std::string("StreamSelector=") + k_integration +
                           "\nBaselineSelector=baseline:Sample_BL1@\\samplepvob\n");
  ASSERT_EQ(parts.size(), 1u) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "1001");
  EXPECT_NE(parts[0].body.find("Unable to recommend baselines in stream \"Sample_Integration\".\n"),
            std::string::npos)
      << parts[0].body;
  // An unchanged count shows that the temporary view is removed on the failing path too.
  EXPECT_EQ(view_count(k_integration), views);
}

// A stream made with its recommendation, where the recommendation fails: the request is refused and no
// stream is left under the name; the same request then makes it.
TEST_F(StreamsWithAFailingRecommendation, AStreamWhoseRecommendationFailsIsNotMade) {
  const char selector[] = "stream:refused_dev@\\samplepvob";
  std::vector<ResponsePart> parts = ask(k_mkstream, mkstream_args("refused_dev", k_integration, true));
  ASSERT_EQ(parts.size(), 1u) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "1001");
  EXPECT_NE(parts[0].body.find("Unable to recommend baselines for stream \"refused_dev\".\n"),
            std::string::npos)
      << parts[0].body;
  EXPECT_EQ(name_of(selector), "(none)");

  // The first request has used up the failure, so this one gets through. It also proves the
  // cleanup: a stream left behind would have the name refused as already existing.
  parts = ask(k_mkstream, mkstream_args("refused_dev", k_integration, true));
  ASSERT_EQ(ids(parts), (std::vector<std::string>{"newStream", "Status"})) << last_response_;
  EXPECT_EQ(parent_of(selector), "Sample_Integration");
}

TEST_F(Streams, RecommendationArgumentsThatNameNothing) {
  struct Case {
    const char* title;
    std::string rpcargs;
    const char* status;
    std::string text;
  };
  // A well-formed line whose selector names nothing gives 1002. The last row has a valid stream
  // but the key Baseline where BaselineSelector is expected, so the arguments themselves are
  // refused with 1001.
  const Case cases[] = {
      {"no stream", "StreamSelector=stream:nothing@\\samplepvob\n", "1002",
       "Cannot construct stream from selector \"stream:nothing@\\samplepvob\".\n"},
      {"no baseline", std::string("StreamSelector=") + k_integration + "\nBaselineSelector=baseline:none\n",
       "1002", "Cannot construct baseline from selector \"baseline:none\".\n"},
      {"another line", std::string("StreamSelector=") + k_integration + "\nBaseline=x\n", "1001",
       "Cannot get baseline selector from RPC arguments\n"},
  };
  const int views = view_count(k_integration);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::vector<ResponsePart> parts = ask(k_recommend, c.rpcargs);
    ASSERT_EQ(parts.size(), 1u) << last_response_;
    EXPECT_EQ(parts[0].header("Status"), c.status);
    EXPECT_NE(parts[0].body.find(c.text), std::string::npos) << parts[0].body;
  }
  // Requests refused for their arguments leave no temporary view on the stream either.
  EXPECT_EQ(view_count(k_integration), views);
}

}  // namespace
