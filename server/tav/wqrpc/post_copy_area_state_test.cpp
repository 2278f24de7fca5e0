// Copy-area state validation through the real program: a client that rebuilds the canonical text from the
// frozen-state request's lines and hashes it is told nothing more; a differing digest brings the server's
// text gzip-compressed (inflated here by Python); the client's checkout list is compared with the view's.
#include "server/tav/wqrpc/post_test_support.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/wqweb_test_support.h"
#include "platform/vcstore/cmd/cmd_checkout.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_ob.h"

namespace {

using wqrpc_test::OperationsOverTheWire;
using wqweb_test::ResponsePart;

namespace fs = std::filesystem;

const char k_validate[] = "WQW_WQase::validate_copy_area_state_rpc";
const char k_frozen[] = "WQW_WQase::fetch_frozen_state_rpc";
const char k_view[] = "Sample_Integration";

// What Python makes of `input` with `expression` over the bytes in `data` (stdout bytes; "(failed)" when
// Python fails).
std::string python(const std::string& folder, const std::string& expression, const std::string& input) {
  // The input travels through a file because gzip bytes may hold NULs and quotes that no command
  // line carries. The unnamed stream is destroyed at the end of this statement, so the bytes are
  // flushed and closed before Python opens the file. Each call overwrites the same name, so two
  // calls on one folder must not overlap.
  const std::string file = folder + "/python_input.bin";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << input;
  // The shell sees the program inside double quotes and the file name inside single quotes. An
  // expression must therefore hold no double quote, and the folder's path no single quote.
  const std::string command = std::string(kesh_test::python3()) +
                              " -c \"import sys,gzip,hashlib; data=open(sys.argv[1],'rb').read(); "
                              "sys.stdout.buffer.write(" +
                              expression + ")\" '" + file + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "(failed)";
  std::string out;
  char buffer[4096];
  // Appending by count keeps NUL bytes, which decompressed or binary output may contain; a count
  // of 0 ends the loop.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  // A non-zero exit status discards whatever was printed before it, so a half-written answer
  // cannot pass for a result.
  return pclose(pipe) == 0 ? out : "(failed)";
}

class CopyAreaState : public OperationsOverTheWire {
 protected:
  std::vector<std::string> environment() const override {
    // TMPDIR points the server at a folder of this test's own. That is what lets temporary_files()
    // take what it lists there for the server's leavings.
    return site_.environment({"ZRSTORE_HOME=" + zr_home(), "TMPDIR=" + tmp_.path()});
  }
  std::string sha256(const std::string& text) {
    // The digest comes back as 64 lower-case hex digits without a line end, so it can be placed
    // directly in a ViewStateDigest line. encode() is needed because stdout.buffer takes bytes,
    // not text.
    return python(scratch_.path(), "hashlib.sha256(data).hexdigest().encode()", text);
  }
  std::string gunzip(const std::string& bytes) {
    // A damaged stream makes Python fail, and the caller then compares its text with "(failed)",
    // which shows up as a mismatch.
    return python(scratch_.path(), "gzip.decompress(data)", bytes);
  }

  // The canonical text a client rebuilds from the frozen-state lines: per folder in byte order, the folder's
  // path and the SHA-256 of its "<name>|<state>" lines.
  std::string canonical_text_from_frozen_state(const char* tag) {
    const std::vector<ResponsePart> parts = ask(k_frozen, uuid_line(tag));
    EXPECT_EQ(parts.size(), 2u);
    // Both maps sort by key, and std::string compares as unsigned bytes. The order in which the
    // server sent its lines thus has no influence on the text that is hashed.
    std::map<std::string, std::map<std::string, std::string>> folders;
    std::istringstream lines(parts[0].body);
    for (std::string line; std::getline(lines, line);) {
      // The state follows the last blank, so a path containing blanks stays whole.
      // "sample/src/hello.c S" gives the path "sample/src/hello.c" and the state "S", then the
      // folder "sample/src" and the name "hello.c".
      const size_t blank = line.rfind(' ');
      const std::string path = line.substr(0, blank);
      const size_t slash = path.rfind('/');
      // A path without a slash belongs to the folder "", whose line in the text then starts with
      // the blank before its digest.
      const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
      const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
      folders[folder][name] = line.substr(blank + 1);
    }
    std::string text;
    for (const auto& folder : folders) {
      std::string objects;
      for (const auto& object : folder.second) objects += object.first + "|" + object.second + "\n";
      // A folder's digest covers the objects directly in it; objects further down count under
      // their own folder's line. One changed state therefore alters one line of the text.
      text += folder.first + " " + sha256(objects) + "\n";
    }
    return text;
  }
  // The server removes a call's temporary files once its reply is sent, before it reads the next call: a null
  // call answered first shows the folder as the last call left it.
  std::vector<std::string> temporary_files() {
    EXPECT_EQ(call(0, "").accept_stat, 0u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tmp_.path())) {
      const std::string name = entry.path().filename();
      // rfind with position 0 tests for the prefix. Files named wqrc_ireq_ are left out of the
      // list, so the tests' expected empty list says nothing about them.
      if (name.rfind("wqrc_ireq_", 0) != 0) names.push_back(name);
    }
    return names;
  }

  // Two folders are needed: python_input.bin is written to scratch_, and in tmp_ it would be
  // listed as a file the server left behind.
  wqrpc_test::TempDir tmp_{"validate_tmp"};
  wqrpc_test::TempDir scratch_{"validate_scratch"};
};

TEST_F(CopyAreaState, TheClientsOwnDigestMatchesAndADifferentOneBringsTheCanonicalText) {
  const std::string text = canonical_text_from_frozen_state(k_view);
  const std::string digest = sha256(text);
  // This stops the test when Python failed, since "(failed)" is 8 characters long and every later
  // comparison would be meaningless.
  ASSERT_EQ(digest.size(), 64u) << digest;

  std::vector<ResponsePart> parts = ask(k_validate, uuid_line(k_view) + "ViewStateDigest=" + digest + "\n");
  ASSERT_EQ(ids(parts), std::vector<std::string>{"Status"}) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "0");

  struct Case {
    const char* title;
    std::string digest;
  };
  std::string upper = digest;
  // toupper is undefined for negative values, hence the cast to unsigned char first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The comparison is exact: the same digest in upper case, its last 63 digits, and no digits at
  // all each count as different. A differing digest is no error, so Status stays 0 and the text
  // comes along.
  const Case cases[] = {{"upper case", upper}, {"one digit short", digest.substr(1)}, {"empty", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    parts = ask(k_validate, uuid_line(k_view) + "ViewStateDigest=" + c.digest + "\n");
    ASSERT_EQ(ids(parts), (std::vector<std::string>{"DetailedViewStateDigest", "Status"})) << last_response_;
    EXPECT_EQ(parts[0].header("Content-Type"), "application/x-gzip");
    // The length is that of the compressed bytes as sent, not of the text they unpack to.
    EXPECT_EQ(parts[0].header("Content-Length"), std::to_string(parts[0].body.size()));
    EXPECT_EQ(gunzip(parts[0].body), text);
    EXPECT_EQ(parts[1].header("Status"), "0");
  }
  // Four requests have run by now, one with a matching digest and three that made a compressed
  // text, and none may leave a file.
  EXPECT_EQ(temporary_files(), std::vector<std::string>{});
}

TEST_F(CopyAreaState, ADigestOfPartOfTheCopyAreaCoversOnlyThatPart) {
  // The whole view's text is the yardstick: a server that ignored ViewRelPname would send exactly
  // this. ViewStateDigest=0 cannot equal a 64-digit digest, so the request is sure to bring the
  // text.
  std::string whole = canonical_text_from_frozen_state(k_view);
  std::vector<ResponsePart> parts =
      ask(k_validate, uuid_line(k_view) + "ViewRelPname=sample/src\nViewStateDigest=0\n");
  ASSERT_EQ(ids(parts), (std::vector<std::string>{"DetailedViewStateDigest", "Status"})) << last_response_;
  const std::string part = gunzip(parts[0].body);
  EXPECT_NE(part, whole);
  // The blank after the path matters: it ends the folder's name in a line of the text, so a folder
  // below sample/src could not satisfy the search by itself.
  EXPECT_NE(part.find("sample/src "), std::string::npos) << part;
  EXPECT_EQ(part.find("sample/docs "), std::string::npos) << part;
}

// Two elements the copy area has not loaded, checked out in the view.
class CopyAreaStateWithUnloadedCheckouts : public CopyAreaState {
 protected:
  void prepare_site() override {
    // zeta.c is made before alpha.c, so the order of creation differs from the order of the names.
    for (const char* leaf : {"zeta.c", "alpha.c"}) {
      vob_vob_h_t vob = nullptr;
      ASSERT_EQ(vob_ob_tag_to_vobh("\\sample", &vob), 0);
      const vcstore::VobRecord& r = vcstore::vob_handle_record(vob);
      vcstore::make_element(r, vcstore::element_by_path(r, "src"), leaf, vcstore::kMtypeFileElement, "admin",
                            "developers", 0664);
    }
    // The checkouts below are made under this identity, so it must be set before the first
    // cmd_checkout.
    vcstore::set_process_identity("admin");
    for (const char* leaf : {"zeta.c", "alpha.c"}) {
      const std::string path = root(k_view) + "/sample/src/" + leaf;
      cmd_checkout_args_t co{};
      co.kind = CMD_CHECKOUT_KIND;
      co.path = path.c_str();
      co.reserved = 1;
      co.unloaded_ok = 1;
      co.no_callback = 1;
      ASSERT_EQ(cmd_checkout(&co), 0) << path;
    }
  }
  // The elements' object ids in the order the server sorts them.
  std::vector<std::string> paths_in_oid_order() {
    std::map<std::string, std::string> by_oid;
    // A failed ASSERT inside the lambda leaves the lambda alone. by_oid then stays short, which
    // the caller notices by checking for two entries before it indexes them.
    on_site([&] {
      vob_vob_h_t vob = nullptr;
      ASSERT_EQ(vob_ob_tag_to_vobh("\\sample", &vob), 0);
      const vcstore::VobRecord& r = vcstore::vob_handle_record(vob);
      for (const char* leaf : {"zeta.c", "alpha.c"}) {
        const long long element = vcstore::element_by_path(r, std::string("src/") + leaf);
        by_oid[vcstore::object_row(r, element).oid] = std::string("/sample/src/") + leaf;
      }
    });
    std::vector<std::string> out;
    for (const auto& entry : by_oid) out.push_back(entry.second);
    return out;
  }
};

TEST_F(CopyAreaStateWithUnloadedCheckouts, TheViewsCheckoutsTheClientMissedAndTheClientsBogusOnes) {
  // The order depends on object ids, so it is read from the site instead of being written into the
  // expected text.
  const std::vector<std::string> missing = paths_in_oid_order();
  ASSERT_EQ(missing.size(), 2u);
  struct Case {
    const char* title;
    std::string checkouts;
    std::string bogus;    // "" when no part
    std::string missing;  // "" when no part
  };
  // Bogus paths come back sorted, without repeats and as the client spelled them: nothing.c,
  // README, nothing.c gives README then nothing.c, as "R" sorts before "n". Missing paths carry a
  // leading slash. With zeta.c listed, alpha.c alone is missing; with both listed, neither part is
  // sent.
  const Case cases[] = {
      {"no checkouts listed", "", "", missing[0] + "\n" + missing[1] + "\n"},
      {"one listed", "NonFrozenCheckout=sample/src/zeta.c\n", "", std::string("/sample/src/alpha.c\n")},
      {"both listed, with another separator",
       "NonFrozenCheckout=sample\\src\\alpha.c\n"
       "NonFrozenCheckout=sample/src/zeta.c\n",
       "", ""},
      {"a bogus path given twice, a missing one, a loaded file that is no checkout",
       "NonFrozenCheckout=sample/nothing.c\nNonFrozenCheckout=sample/README\n"
       "NonFrozenCheckout=sample/nothing.c\nNonFrozenCheckout=sample/src/zeta.c\n"
       "NonFrozenCheckout=sample/src/alpha.c\n",
       "sample/README\nsample/nothing.c\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::vector<ResponsePart> parts =
        ask(k_validate, uuid_line(k_view) + "ViewStateDigest=0\n" + c.checkouts);
    // The parts have a fixed order: the text, the bogus paths, the missing paths, Status. A list
    // with nothing in it has no part, not an empty one.
    std::vector<std::string> expected{"DetailedViewStateDigest"};
    if (!c.bogus.empty()) expected.push_back("BogusNonFrozenCheckouts");
    if (!c.missing.empty()) expected.push_back("MissingNonFrozenCheckouts");
    expected.push_back("Status");
    ASSERT_EQ(ids(parts), expected) << last_response_;
    // Part 0 is the compressed text. The ASSERT on the ids above makes the indexes that follow
    // valid.
    size_t i = 1;
    if (!c.bogus.empty()) {
      EXPECT_EQ(parts[i++].body, c.bogus);
    }
    if (!c.missing.empty()) {
      EXPECT_EQ(parts[i++].body, c.missing);
    }
    EXPECT_EQ(parts.back().header("Status"), "0");
  }
}

TEST_F(CopyAreaState, RefusedArgumentsAndPathsOutsideTheCopyAreaWriteNoPart) {
  struct Case {
    const char* title;
    std::string rpcargs;
    const char* status;
    const char* text;  // in the Status part's body
  };
  const Case cases[] = {
      {"a checkout outside the copy area", uuid_line(k_view) + "ViewStateDigest=0\nNonFrozenCheckout=../x\n",
       "1072", "../x"},
      {"a part outside the copy area", uuid_line(k_view) + "ViewRelPname=sample/../../x\nViewStateDigest=0\n",
       "1072", "sample/../../x"},
      {"another name in the list", uuid_line(k_view) + "ViewStateDigest=0\nNonFrozenCheckouts=sample\n",
       "1001", "Expected arg \"NonFrozenCheckout\""},
      {"no digest", uuid_line(k_view), "1001", "premature end"},
      {"a view without copy area", uuid_line("bob_dynamic") + "ViewStateDigest=0\n", "1002", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::vector<ResponsePart> parts = ask(k_validate, c.rpcargs);
    // Being alone, the Status part shows that the refusal came before the compressed text was
    // sent, although "0" differs from any real digest.
    ASSERT_EQ(parts.size(), 1u) << last_response_;
    EXPECT_EQ(parts[0].header("Status"), c.status);
    // An empty expected text is found at position 0 of any body, so the view without a copy area
    // has its status checked and not its message.
    EXPECT_NE(parts[0].body.find(c.text), std::string::npos) << parts[0].body;
  }
  EXPECT_EQ(temporary_files(), std::vector<std::string>{});
}

// The server cannot make the operation's temporary files (the first, or the second): the client must not
// read matching digests, and no file stays.
class CopyAreaStateWithoutTemporaryFiles : public CopyAreaState,
                                           public ::testing::WithParamInterface<const char*> {
 protected:
  std::vector<std::string> environment() const override {
    return site_.environment(
        {"ZRSTORE_HOME=" + zr_home(), "TMPDIR=" + tmp_.path(),
         std::string("VCSTORE_FAIL=fileutl_tmpfile_ext.WQW_ValidateCopyAreaStateRpc") + GetParam()});
  }
};

TEST_P(CopyAreaStateWithoutTemporaryFiles, DifferingDigestsWithoutTheTextAreAFailure) {
  const std::vector<ResponsePart> parts = ask(k_validate, uuid_line(k_view) + "ViewStateDigest=0\n");
  // Without the check for the lone Status part, a client could take a missing text for equal
  // digests; 1001 tells it that the comparison gave no answer.
  ASSERT_EQ(ids(parts), std::vector<std::string>{"Status"}) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "1001");
  EXPECT_EQ(temporary_files(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(FirstOrSecond, CopyAreaStateWithoutTemporaryFiles, ::testing::Values("", "@2"));

class CopyAreaStateWithAFailingCompression : public CopyAreaState {
 protected:
  std::vector<std::string> environment() const override {
    // Compression comes after the temporary files were made, so this failure tests their removal
    // on a later path than a failed creation does.
    return site_.environment(
        {"ZRSTORE_HOME=" + zr_home(), "TMPDIR=" + tmp_.path(), "VCSTORE_FAIL=wqgzip_file_compress"});
  }
};

TEST_F(CopyAreaStateWithAFailingCompression, TheFailureIsTheStatusAndNoTemporaryFileStays) {
  const std::vector<ResponsePart> parts = ask(k_validate, uuid_line(k_view) + "ViewStateDigest=0\n");
  ASSERT_EQ(ids(parts), std::vector<std::string>{"Status"}) << last_response_;
  EXPECT_EQ(parts[0].header("Status"), "1001");
  EXPECT_EQ(temporary_files(), std::vector<std::string>{});
}

// Bob's view holds his checkout of Makefile; the look-up of a checkout's state fails once.
class CopyAreaStateWithAFailingCheckoutTest : public CopyAreaState {
 protected:
  std::string login_call() const override {
    return wqrpc_test::login_arguments({"bob", "sample-bob", "", ""});
  }
  std::vector<std::string> environment() const override {
    return site_.environment(
        {"ZRSTORE_HOME=" + zr_home(), "TMPDIR=" + tmp_.path(), "VCSTORE_FAIL=vob_ver_get_ckout_info=1001"});
  }
};

// The failure of the bogus-checkout search stays the answer, with its text, though the missing-checkout
// search after it runs and succeeds.
TEST_F(CopyAreaStateWithAFailingCheckoutTest, TheFailureStaysTheFinalStatus) {
  // Makefile really is checked out in bob's view, so without the failing look-up it would not be
  // bogus. An unknown state must not be reported as a bogus checkout, hence the count of 0.
  const std::vector<ResponsePart> parts =
      ask(k_validate, uuid_line("bob_base") + "ViewStateDigest=0\nNonFrozenCheckout=sample/src/Makefile\n");
  const std::vector<std::string> got = ids(parts);
  EXPECT_EQ(std::count(got.begin(), got.end(), "BogusNonFrozenCheckouts"), 0) << last_response_;
  EXPECT_EQ(parts.back().header("Status"), "1001") << last_response_;
  EXPECT_NE(parts.back().body.find("Unable to determine the checkout status"), std::string::npos)
      << parts.back().body;
}

// Paths the view does not know are bogus: their look-ups' "not found" is the answer, and a successful request
// carries none of their texts.
TEST_F(CopyAreaState, BogusPathsLeaveNoTextInASuccessfulStatus) {
  std::string checkouts;
  std::string bogus;
  for (int i = 0; i < 40; ++i) {
    // The numbers run from 1000 to 1039, all four digits wide, so the order they are built in is
    // also their sorted order and the expected body can grow in the same loop.
    const std::string path = "sample/nothing" + std::to_string(1000 + i) + ".c";
    checkouts += "NonFrozenCheckout=" + path + "\n";
    bogus += path + "\n";
  }
  const std::vector<ResponsePart> parts =
      ask(k_validate, uuid_line(k_view) + "ViewStateDigest=0\n" + checkouts);
  ASSERT_EQ(ids(parts),
            (std::vector<std::string>{"DetailedViewStateDigest", "BogusNonFrozenCheckouts", "Status"}))
      << last_response_;
  EXPECT_EQ(parts[1].body, bogus);
  EXPECT_EQ(parts.back().header("Status"), "0");
  EXPECT_EQ(parts.back().body, "") << "no text of the look-ups";
}

}  // namespace
