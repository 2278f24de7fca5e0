/*
 * Builds responses into in-memory streams and compares them with text assembled from one boundary,
 * header, Status part and trailer. The table cases each write a whole response, several leaving
 * its end to the writer's destructor, and one test checks their bytes and runs a mail parser over
 * them. The other tests watch what the stream holds after a cancel, a failed or throwing stream, a
 * due keep-alive, a refused listener or captured messages. Environment variables and interaction
 * hooks belong to the whole process, so tests that set them must undo it before the next test
 * runs.
 */
#include "applets/webcm/wqweb/lib/request/wqw_rpc_response.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/ireq/wqw_interaction_hooks.h"
#include "applets/webcm/wqweb/lib/request/wqw_multipart_data.h"
#include "applets/webcm/wqweb/lib/request/wqw_response_write_error_exception.h"
#include "applets/webcm/wqweb/lib/wqw_cancel.h"
#include "applets/webcm/wqweb/lib/wqweb_test_support.h"
#include "platform/vcstore/base/i18n.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/view/sum_view.h"

namespace {

const std::string B = "------------------------aAJYnbd98Xui1cX9oiQh";
// Strings of one source file are initialised in order of definition, so B has to stay above this
// one and k_end.
const std::string k_head = "Content-Type: multipart/mixed; boundary=" + B + "\r\n\r\n";
const std::string k_end = "--" + B + "--\r\n";

// Content-Length counts the body alone, not the CRLF after it: "done" gives 4. Without a session
// the FreshSession line still ends in its colon and space.
std::string status_part(int code, const std::string& body, bool non_ok, const std::string& fresh) {
  return "--" + B + "\r\nContent-ID: Status\r\nContent-Type: text/plain;charset=UTF-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nStatus: " + std::to_string(code) +
         "\r\nHasNonOkMsg: " + (non_ok ? "1" : "0") + "\r\nFreshSession: " + fresh + "\r\n\r\n" + body +
         "\r\n";
}

// A file of `size` bytes cycling through the letters, in a scratch folder.
std::string letters(size_t size) {
  std::string text(size, 'a');
  for (size_t i = 0; i < size; ++i) {
    // Index 26 is 'a' again, and a shorter text is a prefix of a longer one, which the short-file
    // case relies on.
    text[i] = static_cast<char>('a' + i % 26);
  }
  return text;
}

// The end unsets the variable and restores no earlier value, so scopes must not nest. Declare it
// before the writer: the destructor of the writer still produces output and has to run under this
// charset.
class ScopedNative {
 public:
  explicit ScopedNative(const char* charset) { setenv("DUVIRAD_NATIVE_CHARSET", charset, 1); }
  ~ScopedNative() { unsetenv("DUVIRAD_NATIVE_CHARSET"); }
};

// `write` must let its writer go before it returns, or the stream lacks the Status part and the
// trailer. `expected` is a function so that its text is put together only when the case runs.
struct GoldenCase {
  const char* name;
  std::function<void(std::ostream& out, const std::string& scratch)> write;
  std::function<std::string()> expected;
};

// Each case writes one whole response; the bytes must match and a mail parser must find no defect in them.
const GoldenCase k_golden[] = {
    {"no result part",
     [](std::ostream& out, const std::string&) {
       WCM_MemPool pool;
       WCM_Status status;
       // No call follows: the header, the Status part with code 0 and the trailer all come from
       // the destructor.
       WQW_RpcResponse response(&pool, &status, out, nullptr);
     },
     [] { return k_head + status_part(0, "", false, "") + k_end; }},
    {"memory part, streamed part and Status part",
     [](std::ostream& out, const std::string& scratch) {
       WCM_MemPool pool;
       WCM_Status status;
       { std::ofstream(scratch + "/body.bin") << "0123456789"; }
       std::ifstream in(scratch + "/body.bin", std::ios::binary);
       int error = 0;
       WQW_RpcResponse response(&pool, &status, out, nullptr);
       WQW_MultipartData memory("RpcResult", "application/octet-stream", "result", "abc", 3);
       memory.add_header_long("Count", -7);
       memory.add_header_uint("Size", 4000000000u);
       memory.add_header_int64("Big", 1234567890123LL);
       // "=", "?" and "_" have a meaning inside encoded words, yet a plain printable value goes
       // out unchanged.
       memory.add_header("Plain", "x=y?z_w");
       // A null value keeps the header with nothing after it, while a null name, as in the next
       // call, drops the header altogether.
       memory.add_header("Empty", nullptr);
       memory.add_header(nullptr, "dropped");
       // In the header text 89ab and cdef join into one group, as do 01 and 23, giving
       // 01234567.89abcdef.0123 before the six colon-separated bytes.
       const tbs_uuid_t uuid = {0x01234567, 0x89ab, 0xcdef, 0x01, 0x23, {0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};
       memory.add_header_string("Name", SUM_String("s t"));
       memory.add_header_uuid("Uuid", SUM_Uuid(uuid));
       memory.add_header_oid("Oid", tbs_oid_t{uuid});
       memory.add_header_bool("Flag", true);
       response.write_part(memory, false);
       WQW_MultipartData streamed("File", "application/x-gzip", &in, 10, &error);
       response.write_part(streamed, true);
       // The writer holds a pointer to the status and reads it when the Status part is sent, so
       // values set after the earlier parts still count.
       status.set_status(1033);
       status.add_text("done");
       response.send_status_and_trailer("S7");
     },
     [] {
       return k_head + "--" + B +
              "\r\nContent-ID: RpcResult\r\nContent-Type: application/octet-stream\r\nContent-Description: "
              "result\r\nContent-Length: 3\r\nCount: -7\r\nSize: 4000000000\r\nBig: 1234567890123\r\nPlain: "
              "x=y?z_w\r\nEmpty: \r\nName: s t\r\nUuid: 01234567.89abcdef.0123.45:67:89:ab:cd:ef\r\nOid: "
              "01234567.89abcdef.0123.45:67:89:ab:cd:ef\r\nFlag: 1\r\n\r\nabc\r\n--" +
              B +
              "\r\nContent-ID: File\r\nContent-Type: application/x-gzip\r\nContent-Length: "
              "10\r\n\r\n0123456789\r\n" +
              status_part(1033, "done", false, "S7") + k_end;
     }},
    {"streamed file 10 bytes short",
     [](std::ostream& out, const std::string& scratch) {
       WCM_MemPool pool;
       WCM_Status status;
       { std::ofstream(scratch + "/short.bin", std::ios::binary) << letters(4106); }
       std::ifstream in(scratch + "/short.bin", std::ios::binary);
       int error = -5;
       WQW_RpcResponse response(&pool, &status, out, nullptr);
       // The header promises 4116 bytes but the file has 4106. After the first 4096 bytes 20 are
       // still wanted and only 10 are left; that incomplete remainder is not sent, and the
       // response goes on with its next part.
       WQW_MultipartData part("File", nullptr, &in, 4116, &error);
       response.write_part(part, false);
       EXPECT_EQ(error, -5) << "end of stream is no read error";
     },
     [] {
       return k_head + "--" + B + "\r\nContent-ID: File\r\nContent-Length: 4116\r\n\r\n" + letters(4096) +
              "\r\n" + status_part(0, "", false, "") + k_end;
     }},
    {"status 100002 sends an empty FreshSession",
     [](std::ostream& out, const std::string&) {
       WCM_MemPool pool;
       WCM_Status status;
       status.set_status(100002);
       WQW_RpcResponse response(&pool, &status, out, nullptr);
       response.send_status_and_trailer("S7");
       // The Status part is already out, so this call adds nothing; neither session name may
       // appear in the bytes.
       response.send_status_and_trailer("again");
     },
     [] { return k_head + status_part(100002, "", false, "") + k_end; }},
    {"header values as encoded words",
     [](std::ostream& out, const std::string&) {
       ScopedNative native("ISO-8859-1");
       WCM_MemPool pool;
       WCM_Status status;
       WQW_RpcResponse response(&pool, &status, out, nullptr);
       WQW_MultipartData part("Names", "text/plain;charset=UTF-8", nullptr, "\xc3\xa4", 2);
       // The tab forces an encoded word, in which it becomes =09 and the space becomes "_".
       part.add_header("Tab", "a\tb c");
       // Byte E4 is read in the native set, converted to UTF-8 as C3 A4 and then encoded as
       // =C3=A4.
       part.add_header("Umlaut", "\xe4");
       response.write_part(part, false);
     },
     [] {
       return k_head + "--" + B +
              "\r\nContent-ID: Names\r\nContent-Type: text/plain;charset=UTF-8\r\nContent-Length: 2\r\nTab: "
              "=?UTF-8?q?a=09b_c?=\r\nUmlaut: =?UTF-8?q?=C3=A4?=\r\n\r\n\xc3\xa4\r\n" +
              status_part(0, "", false, "") + k_end;
     }},
    {"text/html body converted to UTF-8",
     [](std::ostream& out, const std::string&) {
       ScopedNative native("ISO-8859-1");
       WCM_MemPool pool;
       WCM_Status status;
       WQW_RpcResponse response(&pool, &status, out, nullptr);
       // The 8 bytes become 9 because E4 turns into two bytes, so Content-Length has to be taken
       // after the conversion.
       WQW_MultipartData part("Page", "text/html", nullptr, "<p>\xe4</p>", 8);
       response.write_part(part, false);
     },
     [] {
       return k_head + "--" + B +
              "\r\nContent-ID: Page\r\nContent-Type: text/html;charset=UTF-8\r\nContent-Length: "
              "9\r\n\r\n<p>\xc3\xa4</p>\r\n" +
              status_part(0, "", false, "") + k_end;
     }},
};

TEST(WqwRpcResponse, GoldenBytes) {
  kesh_test::ScratchDir scratch;
  for (const GoldenCase& c : k_golden) {
    std::ostringstream out;
    c.write(out, scratch.path());
    EXPECT_EQ(out.str(), c.expected()) << c.name;
    EXPECT_EQ(wqweb_test::mail_parser_problems(out.str()), "") << c.name;
  }
}

TEST(WqwRpcResponse, UnconvertibleTextBodyIsSentAsItIsLabelledWithTheNativeSet) {
  ScopedNative native("US-ASCII");
  WQW_MultipartData part("Bad", "text/plain", nullptr, "x\xe4", 2);
  std::ostringstream out;
  out << part;
  EXPECT_EQ(out.str(), "--" + B + "\r\nContent-ID: Bad\r\nContent-Type: text/plain;charset=" +
                           i18n_charset_get_name(i18n_charset_open_special(I18N_CHARSET_NATIVE)) +
                           "\r\nContent-Length: 2\r\n\r\nx\xe4\r\n");
  // The check above takes the charset name from the library; this one also rules out that the name
  // it gave was UTF-8.
  EXPECT_EQ(out.str().find("charset=UTF-8"), std::string::npos);
}

TEST(WqwRpcResponse, StreamedBodyStopsAtTheCancelMarker) {
  wqweb_test::ScratchHome home;
  kesh_test::ScratchDir tmp;
  setenv("TMPDIR", tmp.path().c_str(), 1);
  WQW_Cancel marker(4242);
  marker.signal_cancel();
  std::istringstream in(letters(10000));
  WQW_MultipartData part("File", nullptr, &in, 10000, nullptr);
  part.set_cancel(true, &marker);
  std::ostringstream out;
  out << part;
  // The cancelled part keeps its headers, with the full announced length, and its closing CRLF;
  // only the body is missing.
  EXPECT_EQ(out.str(), "--" + B + "\r\nContent-ID: File\r\nContent-Length: 10000\r\n\r\n\r\n");
  // The same part is written again from the same input. Getting all 10000 bytes now shows that the
  // cancelled write used up none of them.
  part.set_cancel(false, nullptr);
  std::ostringstream again;
  again << part;
  EXPECT_EQ(again.str().size(), out.str().size() + 10000) << "the check is off";
  marker.cleanup_cancel();
  unsetenv("TMPDIR");
}

TEST(WqwRpcResponse, FailedOutputStreamIsReported) {
  WCM_MemPool pool;
  WCM_Status status;
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  WQW_RpcResponse response(&pool, &status, out, nullptr);
  WQW_MultipartData part("X", nullptr, nullptr, "x", 1);
  EXPECT_TRUE(response.write_part(part, true));
  EXPECT_TRUE(response.stream_failed());
  EXPECT_TRUE(response.send_status_and_trailer(nullptr));
  // A trailer that could not be written does not count as written.
  EXPECT_FALSE(response.trailer_written());
}

// A stream whose host throws once `room` bytes are taken, as the post stream does when its client is gone;
// every later write throws again.
class ThrowingBuffer : public std::streambuf {
 public:
  explicit ThrowingBuffer(size_t room) : room_(room) {}
  std::string taken;

 protected:
  // The buffer has no put area, so each character arrives here singly. The test for room comes
  // before the append, so exactly `room` bytes are kept and the next one throws.
  int_type overflow(int_type c) override {
    if (taken.size() >= room_) throw WQW_ResponseWriteErrorException();
    if (!traits_type::eq_int_type(c, traits_type::eof())) taken += traits_type::to_char_type(c);
    return traits_type::not_eof(c);
  }

 private:
  size_t room_;
};

// The writer's end writes the Status part; when the host throws there (or already threw and the writer is
// being unwound by it), the end lets nothing out and writes nothing more.
TEST(WqwRpcResponse, AHostThatThrowsEndsTheResponseWithoutLeavingTheWriter) {
  for (size_t room : {size_t{0}, size_t{10}, size_t{100}}) {
    ThrowingBuffer buffer(room);
    std::ostream out(&buffer);
    // Without this mask the stream would catch the buffer's exception and only set badbit; with it
    // the original exception reaches the writer.
    out.exceptions(std::ios::badbit);
    WCM_Status status;
    status.set_status(1001);
    // A text longer than the largest room makes sure that all three rooms run out before the
    // response ends.
    status.add_text(std::string(1000, 's').c_str());
    { WQW_RpcResponse response(nullptr, &status, out, nullptr); }
    EXPECT_EQ(buffer.taken.size(), room);
  }
  ThrowingBuffer buffer(200);
  std::ostream out(&buffer);
  out.exceptions(std::ios::badbit);
  WCM_Status status;
  bool thrown = false;
  try {
    // The writer lives inside the try block, so the throw from write_part runs its destructor
    // during unwinding. A second exception leaving it there would end the process, so reaching the
    // catch is itself part of the test.
    WQW_RpcResponse response(nullptr, &status, out, nullptr);
    const std::string body(1000, 'b');
    WQW_MultipartData part("Big", wqw_mp::TEXT_PLAIN, nullptr, body.c_str(),
                           static_cast<int64_t>(body.size()));
    response.write_part(part, false);
  } catch (const WQW_ResponseWriteErrorException&) {
    thrown = true;
  }
  EXPECT_TRUE(thrown);
  EXPECT_EQ(buffer.taken.size(), 200u);
}

TEST(WqwRpcResponse, KeepaliveIsWrittenBetweenPartsOnceDue) {
  wqweb_test::ScratchHome home;  // scaled clock: one second is 10 ms
  WCM_MemPool pool;
  WCM_Status status;
  std::ostringstream out;
  WQW_RpcResponse response(&pool, &status, out, nullptr);
  response.schedule_keepalive(1);
  response.run_due_keepalive();
  EXPECT_EQ(out.str().find("WQRCKeepalive"), std::string::npos) << "not due yet";
  // The interval lasts 10 ms here, so about three pass. Only one keep-alive is expected all the
  // same: missed ones are not made up for.
  usleep(30 * 1000);
  WQW_MultipartData part("X", nullptr, nullptr, "x", 1);
  response.write_part(part, false);
  const std::string text = out.str();
  const size_t keepalive = text.find(
      "Content-ID: WQRCKeepalive\r\nContent-Type: text/plain;charset=UTF-8\r\n"
      "Content-Length: 0\r\n\r\n\r\n");
  ASSERT_NE(keepalive, std::string::npos);
  EXPECT_LT(keepalive, text.find("Content-ID: X")) << "the keep-alive goes before the part, never inside it";
  response.cancel_keepalive();
  usleep(30 * 1000);
  response.run_due_keepalive();
  EXPECT_EQ(kesh_test::count_of(out.str(), "WQRCKeepalive"), 1);
}

TEST(WqwRpcResponse, AKeepaliveDueAgainWhileItIsWrittenIsNotSentFromInsideItself) {
  wqweb_test::ScratchHome home;
  // A clock scaled to nothing makes the next keep-alive due at once, as a write slower than the interval
  // would.
  setenv("VCSTORE_TIME_SCALE", "0", 1);
  WCM_MemPool pool;
  WCM_Status status;
  std::ostringstream out;
  {
    WQW_RpcResponse response(&pool, &status, out, nullptr);
    response.schedule_keepalive(1);
    WQW_MultipartData part("X", nullptr, nullptr, "x", 1);
    response.write_part(part, false);
    // Disarmed before the writer goes, so that the count below reflects the single write_part and
    // nothing sent during the Status part.
    response.cancel_keepalive();
  }
  // The scale goes back only after the block, when the writer no longer needs the clock.
  setenv("VCSTORE_TIME_SCALE", std::to_string(wqweb_test::k_time_scale).c_str(), 1);
  EXPECT_EQ(kesh_test::count_of(out.str(), "WQRCKeepalive"), 1);
  EXPECT_LT(out.str().find("WQRCKeepalive"), out.str().find("Content-ID: X"));
}

// Hooks are plain function pointers, so their lambdas can capture nothing and have to share a
// global.
int g_listener_holds_writer = 0;

TEST(WqwRpcResponse, ListenerThatCannotStartFailsTheWriterAndIsStopped) {
  // The comma expression counts the start and then returns 1, which the writer takes as a failure;
  // the second hook clears the count.
  set_interaction_hooks([](wqw_question_callback_t, void*) { return ++g_listener_holds_writer, 1; },
                        [] { g_listener_holds_writer = 0; }, nullptr);
  WCM_MemPool pool;
  WCM_Status status;
  std::ostringstream out;
  try {
    WQW_RpcResponse response(&pool, &status, out, nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unable to initialize listener to support interaction requests");
  }
  set_interaction_hooks(nullptr, nullptr, nullptr);
  // A constructor that throws gets no destructor call, so the constructor itself has to stop the
  // listener. The exception shows that the start hook ran, hence a zero here can only come from
  // the stop hook.
  EXPECT_EQ(g_listener_holds_writer, 0) << "the half-started listener was stopped";
  EXPECT_EQ(out.str(), "");
}

TEST(WqwRpcResponse, StatusPartCarriesTheFacadesCapturedMessages) {
  WCM_MemPool pool;
  WCM_Status status;
  std::ostringstream out;
  {
    WQW_WQase facade;
    imsg_print(IMSG_KIND_PLAIN, "note %d\n", IMSG_NO_CATALOGUE, 1);
    // An octal escape takes at most three digits, so \0011B is the byte 1 followed by "1B". These
    // marker sequences are gone from the expected text, which reads "careful now".
    imsg_print(IMSG_KIND_WARNING, "careful \001\0011Bnow\001\0010B\n", IMSG_NO_CATALOGUE);
    imsg_print(IMSG_KIND_ERROR, "broken\n", IMSG_NO_CATALOGUE);
    status.set_status(1001);
    status.add_text("failed");
    // Writes the complete response, header and trailer included, with the captured messages in the
    // order they were printed.
    facade.rpc_dispatch_error(out, pool, status);
  }
  EXPECT_EQ(out.str(),
            k_head + status_part(1001, "failed\n\nnote 1\ncareful now\nbroken\n", true, "") + k_end);
}

}  // namespace
