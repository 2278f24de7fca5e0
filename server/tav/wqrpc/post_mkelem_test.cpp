// Element creation through the real program: a file uploaded with the request, or a folder, put under
// version control in a web view; each step the element-make routine takes comes back as the element's new
// copy-area state in the same response.
#include "server/tav/wqrpc/post_test_support.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/wqweb_test_support.h"
#include "platform/vcstore/vob/content/content_store.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"

namespace {

using wqrpc_test::login_arguments;
using wqrpc_test::OperationsOverTheWire;
using wqrpc_test::url_encoded;
using wqrpc_test::Variables;
using wqweb_test::ResponsePart;

namespace fs = std::filesystem;

// Sends element-creation requests to the server as multipart form posts, then compares the reply
// with what the repository, the copy area and the temporary folder hold. A test builds the
// argument lines with args(); make() wraps them and the upload in a form body, posts it and splits
// the response into parts, the last of which must be the status. made() reads the element back
// from the repository itself, so a reply that claims success without the change is caught. The raw
// response stays in last_response_ for the failure messages, and the next make() overwrites it.
const char k_mkelem[] = "WQW_WQase::mkelem_rpc";
const char k_fast[] = "WQW_WQase::mkelemfast_rpc";
const char k_view[] = "bob_base";

// Name and value go in unescaped, and the boundary is the fixed B that make() declares, so neither
// may contain a line starting with "--B".
std::string text_part(const std::string& name, const std::string& value) {
  return "--B\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}
// The final line break belongs to the next delimiter, not to the upload, which is why a stored
// file can be compared byte for byte with the bytes passed here.
std::string file_part(const std::string& bytes) {
  return "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x\"\r\nContent-Type: "
         "application/octet-stream\r\n\r\n" +
         bytes + "\r\n";
}

// What the repository holds of an element made by a test.
struct Made {
  // Stays false when the path names no element; the other fields then keep their defaults and mean
  // nothing.
  bool exists = false;
  bool directory = false;
  int mode = 0;
  std::string latest_id;
  bool checked_out = false;
  std::string contents;  // of the latest version of a file
  long long latest_time = 0;
};

// Runs the server as bob, with TMPDIR pointing at a folder of the fixture's own, so that whatever
// a request leaves behind there can be listed.
class Mkelem : public OperationsOverTheWire {
 protected:
  std::string login_call() const override { return login_arguments({"bob", "sample-bob", "", ""}); }
  std::vector<std::string> environment() const override {
    return site_.environment({"ZRSTORE_HOME=" + zr_home(), "TMPDIR=" + tmp_.path()});
  }

  // The request with the file as its upload (none for an empty `upload`).
  std::vector<ResponsePart> make(const char* rpc, const std::string& rpcargs, const std::string& upload) {
    std::string body = text_part("rpc", rpc) + text_part("rpcargs", rpcargs);
    if (!upload.empty()) body += file_part(upload);
    body += "--B--\r\n";
    // The length is taken after the closing delimiter has been appended, since it must cover the
    // whole body.
    const Variables variables{{"REQUEST_METHOD", "POST"},
                              {"CONTENT_TYPE", "multipart/form-data; boundary=B"},
                              {"CONTENT_LENGTH", std::to_string(body.size())}};
    last_response_ = post(variables, wqrpc_test::pieces(body, 4096), 4096).text;
    EXPECT_EQ(wqweb_test::mail_parser_problems(last_response_), "") << last_response_;
    std::vector<ResponsePart> parts = wqweb_test::response_parts(last_response_);
    // An empty part stands in for a reply without parts, so that back() here and in the tests
    // stays valid and the next check fails with the response text instead.
    if (parts.empty()) parts.emplace_back();
    EXPECT_EQ(parts.back().header("Content-ID"), "Status") << last_response_;
    return parts;
  }
  // The arguments of either form (the fast one has no NoCheckout and CiParent at this place).
  std::string args(const std::string& scope, bool directory, const std::string& more = "",
                   const char* rpc = k_mkelem) {
    // This compares addresses, not text: callers must pass k_mkelem itself, as an equal string
    // held elsewhere would drop the two flags.
    const std::string flags = rpc == k_mkelem ? "NoCheckout=0\nCiParent=0\n" : "";
    // Arguments are one per line, so the line break inside the comment travels as %0A; `more`
    // comes last and must end its own lines.
    return uuid_line(k_view) + "Comment=made%0Aby a test\nActivity=\n" + flags +
           "FileEltype=\nScope=" + scope + "\nIsDir=" + (directory ? "1" : "0") + "\n" + more;
  }
  // Takes the path inside the repository, without the leading "sample/" that a request's scope
  // carries. The ASSERT leaves just the lambda, so after a failed lookup the caller gets a default
  // Made.
  Made made(const char* path) {
    Made out;
    on_site([&] {
      vob_vob_h_t vob = nullptr;
      ASSERT_EQ(vob_ob_tag_to_vobh("\\sample", &vob), 0);
      const vcstore::VobRecord& r = vcstore::vob_handle_record(vob);
      const long long element = vcstore::element_by_path(r, path);
      if (element == 0) return;
      out.exists = true;
      const vcstore::ObjectRow row = vcstore::object_row(r, element);
      out.directory = row.mtype == vcstore::kMtypeDirElement;
      out.mode = row.mode;
      const long long latest = vcstore::latest_version(r, vcstore::main_branch(r, element));
      out.latest_id = vcstore::version_id(r, latest);
      out.latest_time = vcstore::version_row(r, latest).time;
      // Counts a checkout by any view, not just bob's.
      out.checked_out = !vcstore::checkouts_of(r, element).empty();
      if (!out.directory)
        out.contents = vcstore::read_content(r.storage, vcstore::version_row(r, latest).content);
    });
    return out;
  }
  // The server removes a call's temporary files once its reply is sent, before it reads the next call: a null
  // call answered first shows the folder as the last call left it.
  std::vector<std::string> temporary_files() {
    // This must go over the same connection as the request under test, because its answer proves
    // that the earlier call's cleanup is over.
    EXPECT_EQ(call(0, "").accept_stat, 0u);
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(tmp_.path())) {
      const std::string name = fs::relative(entry.path(), tmp_.path()).string();
      // The prefix is tested on the path relative to the folder, so files inside a directory of
      // that prefix are skipped too.
      if (name.rfind("wqrc_ireq_", 0) != 0 && !entry.is_directory()) names.push_back(name);
    }
    return names;
  }
  static int count(const std::vector<std::string>& ids, const char* id) {
    return static_cast<int>(std::count(ids.begin(), ids.end(), id));
  }

  wqrpc_test::TempDir tmp_{"mkelem_tmp"};
};

TEST_F(Mkelem, AnUploadedFileBecomesAnElementAndEachStepComesBack) {
  const std::string upload = "int added(void) { return 1; }\n";
  const std::vector<ResponsePart> parts =
      make(k_mkelem, args("sample/src/added.c", false, "ExecutePermissions=73\n"), upload);
  EXPECT_EQ(parts.back().header("Status"), "0") << last_response_;
  const std::vector<std::string> got = ids(parts);
  EXPECT_EQ(count(got, "SyncElemInfo"), 3) << "made, checked out, checked in: " << last_response_;
  const Made m = made("src/added.c");
  ASSERT_TRUE(m.exists);
  // Version 0 is what a new element has before its first check-in, so 1 shows that the uploaded
  // contents were checked in.
  EXPECT_EQ(m.latest_id, "/trunk/1");
  EXPECT_EQ(m.contents, upload);
  // The argument is decimal: 73 = 64 + 8 + 1, which is octal 0111, the execute bit for owner,
  // group and others.
  EXPECT_EQ(m.mode & 0111, 0111) << std::oct << m.mode;
  EXPECT_EQ(temporary_files(), std::vector<std::string>{}) << "the upload is gone";
}

// The time the client gives is the file's, and the checked-in first version keeps it.
TEST_F(Mkelem, TheModifiedTimeGivenIsTheFirstVersionsTime) {
  const std::vector<ResponsePart> parts =
      make(k_mkelem, args("sample/src/dated.c", false, "ModifiedTime=1000000000\n"), "int dated;\n");
  EXPECT_EQ(parts.back().header("Status"), "0") << last_response_;
  const Made m = made("src/dated.c");
  ASSERT_TRUE(m.exists);
  EXPECT_EQ(m.latest_id, "/trunk/1");
  // A check-in stamped with the current time would give a far larger number than this one from
  // 2001.
  EXPECT_EQ(m.latest_time, 1000000000);
}

// Asking for a folder that exists is a warning with status 0 in the normal form but an error in
// the fast one; a file in the way is an error even when a folder was asked for.
TEST_F(Mkelem, ExistingElementsAndFolders) {
  struct Case {
    const char* title;
    const char* rpc;
    std::string rpcargs;
    std::string upload;
    const char* status;
    std::string text;
  };
  const Case cases[] = {
      {"an existing file", k_mkelem, args("sample/src/hello.c", false), "x", "1001",
       "Error: \"sample/src/hello.c\" already exists as a Wiqmar element, not added\n"},
      {"an existing folder", k_mkelem, args("sample/src", true), "", "0",
       "Warning: directory \"sample/src\" already exists as a Wiqmar element, not added\n"},
      {"an existing folder, fast", k_fast, args("sample/src", true, "", k_fast), "", "1001",
       "Error: \"sample/src\" already exists as a Wiqmar element, not added\n"},
      {"a file named as a folder", k_mkelem, args("sample/src/hello.c", true), "", "1001",
       "Error: \"sample/src/hello.c\" already exists as a Wiqmar element, not added\n"},
      {"a new file without upload", k_mkelem, args("sample/src/none.c", false), "", "1001", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::vector<ResponsePart> parts = make(c.rpc, c.rpcargs, c.upload);
    // A single part means that the status came alone, with no element state before it.
    ASSERT_EQ(parts.size(), 1u) << last_response_;
    EXPECT_EQ(parts[0].header("Status"), c.status);
    EXPECT_NE(parts[0].body.find(c.text), std::string::npos) << parts[0].body;
  }
  EXPECT_FALSE(made("src/none.c").exists);
  EXPECT_EQ(temporary_files(), std::vector<std::string>{});
}

TEST_F(Mkelem, APathOutsideTheCopyAreaTouchesNothing) {
  // Both forms must refuse the path, and the upload sent along must be gone from the temporary
  // folder as well.
  for (const char* rpc : {k_mkelem, k_fast}) {
    SCOPED_TRACE(rpc);
    const std::vector<ResponsePart> parts = make(rpc, args("../x", false, "", rpc), "outside");
    ASSERT_EQ(parts.size(), 1u) << last_response_;
    EXPECT_EQ(parts[0].header("Status"), "1072");
    EXPECT_NE(parts[0].body.find("../x"), std::string::npos) << parts[0].body;
    // From the view's root, "../x" would land in the folder that holds the views; this and the
    // next line look for it by two routes.
    EXPECT_FALSE(fs::exists(site_.home() + "/views/x"));
    EXPECT_FALSE(fs::exists(root(k_view) + "/../x"));
    EXPECT_EQ(temporary_files(), std::vector<std::string>{});
  }
}

// The last two cases leave flags out to pin their defaults: MakePath alone still ends at /trunk/1,
// so a missing Checkin counts as 1, and Checkin=0 alone leaves a checkout, so a missing NoCheckout
// counts as 0.
TEST_F(Mkelem, TheFastFormsFlagsDecideHowFarTheElementGoes) {
  struct Case {
    const char* title;
    const char* scope;
    std::string flags;
    const char* latest;  // the latest version of the main branch afterwards
    bool checked_out;
  };
  const Case cases[] = {
      {"defaults: checked in", "sample/src/f1.c", "", "/trunk/1", false},
      {"no checkout", "sample/src/f2.c", "NoCheckout=1\nCheckin=1\nMaster=0\nMakePath=1\n", "/trunk/0",
       false},
      {"checked out, not in", "sample/src/f3.c", "NoCheckout=0\nCheckin=0\nMaster=0\nMakePath=1\n",
       "/trunk/0", true},
      {"only MakePath", "sample/src/f4.c", "MakePath=1\n", "/trunk/1", false},
      {"Checkin alone", "sample/src/f5.c", "Checkin=0\n", "/trunk/0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::vector<ResponsePart> parts = make(k_fast, args(c.scope, false, c.flags, k_fast), "fast\n");
    EXPECT_EQ(parts.back().header("Status"), "0") << last_response_;
    // The fast form reports the element once however many steps it took, where the other form
    // sends a state for each of its three.
    EXPECT_EQ(count(ids(parts), "SyncElemInfo"), 1) << last_response_;
    // Drops the 7 characters of "sample/": "sample/src/f1.c" becomes "src/f1.c".
    const Made m = made(std::string(c.scope).substr(7).c_str());
    ASSERT_TRUE(m.exists);
    EXPECT_EQ(m.latest_id, c.latest);
    EXPECT_EQ(m.checked_out, c.checked_out);
  }
}

TEST_F(Mkelem, AFolderNeedsNoUpload) {
  // The empty upload makes make() leave out the file part altogether rather than send an empty
  // file.
  const std::vector<ResponsePart> parts = make(k_mkelem, args("sample/docs/more", true), "");
  EXPECT_EQ(parts.back().header("Status"), "0") << last_response_;
  const Made m = made("docs/more");
  ASSERT_TRUE(m.exists);
  EXPECT_TRUE(m.directory);
  // The folder must exist on disk in the copy area too, not just as an element in the repository.
  EXPECT_TRUE(fs::is_directory(root(k_view) + "/sample/docs/more"));
}

// The protection change fails once: the element is made and sent, and the request says it failed.
class MkelemWithAFailingProtection : public Mkelem {
 protected:
  std::vector<std::string> environment() const override {
    // This replaces the base list, so the store and temporary folder are repeated. There are two
    // failure entries because the test sends two requests to the same server.
    return site_.environment({"ZRSTORE_HOME=" + zr_home(), "TMPDIR=" + tmp_.path(),
                              "VCSTORE_FAIL=vob_obj_protect@1,vob_obj_protect@2"});
  }
};

// The element state sent after the failed step must not reset the result: the closing status is
// still 1001 although the element exists and was reported.
TEST_F(MkelemWithAFailingProtection, TheFailureOutlivesTheDownload) {
  struct Case {
    const char* rpc;
    const char* scope;
    const char* element;
  };
  const Case cases[] = {{k_mkelem, "sample/src/x1.sh", "src/x1.sh"},
                        {k_fast, "sample/src/x2.sh", "src/x2.sh"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rpc);
    const std::vector<ResponsePart> parts =
        make(c.rpc, args(c.scope, false, "ExecutePermissions=73\n", c.rpc), "#!/bin/sh\n");
    EXPECT_EQ(parts.back().header("Status"), "1001") << last_response_;
    // At least one, because the two forms send different numbers of states.
    EXPECT_GE(count(ids(parts), "SyncElemInfo"), 1) << last_response_;
    const Made m = made(c.element);
    EXPECT_TRUE(m.exists);
    // No execute bit was set, which shows that the injected failure really hit the protection
    // change.
    EXPECT_EQ(m.mode & 0111, 0) << std::oct << m.mode;
  }
}

}  // namespace
