// The services of the request framework every web operation is written against, one line each: the status
// record and its fall-back texts, the response writer's single trailer, header values as encoded words, the
// argument reader's limits and push-back, and the value conversions.
#include <climits>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/request/wqw_multipart_data.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args_parser.h"
#include "applets/webcm/wqweb/lib/request/wqw_rpc_response.h"
#include "lib/pellutil/test_support.h"
#include "platform/vcstore/base/sum_imsg_redirector.h"

namespace {

// Joins code and text as "code|text", so one comparison in the table covers both.
std::string status_line(const WCM_Status& status) {
  return std::to_string(status.status()) + "|" + status.text();
}

// What the reader gives for `text` when the names are asked for in turn ("?" reads the next line as it
// is): each line's name=value or "1001:<printed messages>", then whether more lines wait.
std::string read_args(const std::string& text, std::initializer_list<const char*> names) {
  // One parser serves all the names, so its position and a line it has put back carry over from
  // each read to the next.
  WQW_ReqArgsParser parser(text.c_str());
  std::string out;
  for (const char* name : names) {
    // Status and capture are new for each name, so a failure does not hide what the following read
    // gives, and each message is reported with the read that printed it.
    WCM_Status status;
    SUM_ImsgRedirector captured;
    char* value = nullptr;
    if (std::string(name) == "?") {
      char* read = nullptr;
      parser.next_arg(read, &value, status);
      // The name now points at what the parser read, and is used below before the next read can
      // overwrite it.
      name = read;
    } else {
      bool found = false;
      parser.get_optional_arg(name, &value, found, status);
      // Absence is not a failure: the status stays good and only found is false. The value is not
      // looked at in this case.
      if (status.is_ok() && !found) {
        out += std::string(name) + " absent;";
        continue;
      }
    }
    if (!status.is_ok()) {
      out +=
          std::to_string(status.status()) + ":" + (captured.text() != nullptr ? captured.text() : "") + ";";
      continue;
    }
    // Shows at most eight characters of the name, then the lengths of name and value, so "b=22"
    // gives "b(1)=2;" and a line of many thousand characters still gives a short result.
    out += std::string(name).substr(0, 8) + "(" + std::to_string(std::string(name).size()) +
           ")=" + std::to_string(std::string(value).size()) + ";";
  }
  return out + (parser.more_args() ? "more" : "end");
}

// Gives only the header lines that the callback adds. The part has an empty body, so its standard
// headers end with "Content-Length: 0", and the added ones follow.
std::string header_text(std::function<void(WQW_MultipartData&)> add) {
  WQW_MultipartData part("P", wqw_mp::TEXT_PLAIN_UTF8, nullptr, "", 0);
  add(part);
  const std::string text = part.header_text();
  // 19 is the length of that header line with its CR LF, so the offset lands on the first added
  // header.
  const size_t standard = text.find("Content-Length: 0\r\n") + 19;
  return text.substr(standard);
}

// Each row builds its own objects inside its lambda and returns one string, so rows do not affect
// each other and can be added or reordered freely. Nothing runs until the loop at the end.
TEST(WqwFrameServices, TheLinesTheOperationsRelyOn) {
  const std::string name_300(300, 'n');
  // With the two characters of "a=" in front, this value makes a line of exactly k_max_line
  // characters, the newline not counted; the value after it makes a line one longer, which is
  // refused.
  const std::string longest_line(WQW_ReqArgsParser::k_max_line - 2, 'v');
  const std::string too_long_line(WQW_ReqArgsParser::k_max_line - 1, 'v');
  const struct {
    const char* line;
    std::function<std::string()> actual;
    std::string expected;
  } rows[] = {
      // WCM_Status
      {"format: a text that cannot be loaded, the code unchanged",
       [] {
         WCM_Status s;
         // The code is set before format fails to load its message, which shows that the fall-back
         // text does not replace 1033 with an error code.
         s.set_status(1033);
         s.format(_wqw_rpcs_lib_msg_table_adr(), 190);
         return status_line(s);
       },
       "1033|Internal error: could not load message 190"},
      {"format: a text too long for the buffer",
       [] {
         WCM_Status s;
         // The argument alone overflows the format buffer. The whole message gives way to the
         // fall-back text instead of being cut, and the code stays 0.
         s.format(_wqw_rpcs_lib_msg_table_adr(), 0, std::string(160000, 'x').c_str());
         return status_line(s);
       },
       "0|Internal error: message 0 is too long"},
      {"format appends; set_status keeps the text and answers is_ok",
       [] {
         WCM_Status s;
         s.format(_wqw_rpcs_lib_msg_table_adr(), 3);
         const bool ok = s.set_status(1001);
         s.format(_wqw_rpcs_lib_msg_table_adr(), 0, "Pname");
         // The answer of set_status is printed directly before the code, so the expected "01001"
         // reads as false followed by 1001. Both texts follow in the order they were formatted.
         return std::to_string(ok) + status_line(s);
       },
       "01001|Missing RPC args parameter.\nAn invalid argument was used for \"Pname\"\n"},
      {"is_ok: 0 and 1033 only",
       [] {
         std::string out;
         // 1033 is the one code other than 0 that counts as good, so the first two digits of the
         // result are 1 and the rest 0.
         for (int code : {0, 1033, 1001, 1072, 100003}) {
           WCM_Status s;
           s.set_status(code);
           out += s.is_ok() ? "1" : "0";
         }
         return out;
       },
       "11000"},
      // WQW_RpcResponse
      {"the Status part and trailer are written once",
       [] {
         std::ostringstream out;
         WCM_MemPool pool;
         WCM_Status status;
         std::string answers;
         {
           // The inner block destroys the response before the output is counted, so whatever its
           // destructor writes is counted too.
           WQW_RpcResponse response(&pool, &status, out, nullptr);
           answers += std::to_string(response.send_status_and_trailer("S1"));
           // The second call also answers 0 but writes nothing: the counts below find one Status
           // part, the session of the first call and one closing boundary.
           answers += std::to_string(response.send_status_and_trailer("S2"));
         }
         return answers + "|" + std::to_string(kesh_test::count_of(out.str(), "Content-ID: Status\r\n")) +
                "|" + std::to_string(kesh_test::count_of(out.str(), "FreshSession: S1\r\n")) + "|" +
                std::to_string(kesh_test::count_of(out.str(), "--\r\n"));
       },
       "00|1|1|1"},
      // WQW_MultipartData headers
      {"a value outside printable ASCII travels as one encoded word",
       [] { return header_text([](WQW_MultipartData& p) { p.add_header("H", "a b_=?\x01\xc3\xa9"); }); },
       "H: =?UTF-8?q?a_b=5F=3D=3F=01=C3=A9?=\r\n"},
      {"a printable value as it is, a null value empty, a null name nothing",
       [] {
         return header_text([](WQW_MultipartData& p) {
           // These characters would be escaped inside an encoded word, as the row above shows, but
           // they do not cause the encoding by themselves.
           p.add_header("H", "a=b?c_d");
           p.add_header("E", nullptr);
           p.add_header(nullptr, "x");
         });
       },
       "H: a=b?c_d\r\nE: \r\n"},
      {"booleans as 1 and 0, integers in decimal",
       [] {
         return header_text([](WQW_MultipartData& p) {
           p.add_header_bool("T", true);
           p.add_header_bool("F", false);
           p.add_header_long("L", -7);
           // The greatest 32-bit value fits an unsigned long on every platform, and would come out
           // as -1 if it were written as signed.
           p.add_header_ulong("U", 4294967295UL);
           // This value lies below the 32-bit range, so a narrowing on the way would change the
           // digits.
           p.add_header_int64("W", -9000000000LL);
         });
       },
       "T: 1\r\nF: 0\r\nL: -7\r\nU: 4294967295\r\nW: -9000000000\r\n"},
      // WQW_ReqArgsParser
      {"a name of 300 characters keeps 254", [&] { return read_args(name_300 + "=v\n", {"?"}); },
       std::string(8, 'n') + "(254)=1;end"},
      {"a line of the greatest length", [&] { return read_args("a=" + longest_line + "\n", {"a"}); },
       "a(1)=16365;end"},
      {"a line one longer", [&] { return read_args("a=" + too_long_line + "\n", {"a"}); },
       "1001:Malformed Request Args: line too long \"a=" + too_long_line.substr(0, 16365) +
           "\".\nProblem parsing request args for arg \"a\".\n;more"},
      {"an optional argument not there leaves its line for the next read",
       [] {
         // The first request for "a" meets "b=22" and puts it back, so "b" still finds it; the
         // second request for "a" does the same with "c=333".
         return read_args("b=22\nc=333\n", {"a", "b", "a", "c"});
       },
       "a absent;b(1)=2;a absent;c(1)=3;end"},
      {"a missing line, and a last line without its newline",
       [] {
         // The last line has its name and value but no newline, and is refused as a premature end.
         // The parser is then at its end, not waiting on the rest.
         return read_args("a=1\nb=2", {"a", "b"});
       },
       "a(1)=1;1001:Malformed Request Args: premature end of arg list.\nProblem parsing request args for arg "
       "\"b\".\n;end"},
      // Conversions
      {"text_is_true: \"1\" alone",
       [] {
         std::string out;
         // The near misses show that the comparison is exact: no blanks are trimmed and no number
         // is parsed, so "01" is false.
         for (const char* t : {"1", "true", "yes", "01", " 1", "1 ", "", "0"})
           out += text_is_true(t) ? "1" : "0";
         return out;
       },
       "10000000"},
      {"text_to_int: blanks, one sign, leading digits; the nearest end beyond the range",
       [] {
         std::string out;
         // 4294967298 is 2 to the power 32 plus 2, so cutting it to 32 bits would give 2; the
         // expected 2147483647 shows that the range is checked first.
         for (const char* t :
              {" \t-12x", "+7", "x", "", "--1", "2147483647", "99999999999", "-99999999999", "4294967298"})
           out += std::to_string(text_to_int(t)) + ",";
         return out;
       },
       "-12,7,0,0,0,2147483647,2147483647,-2147483648,2147483647,"},
      {"unescape_newlines",
       [] {
         // The conversion works in place, so it needs a writable array. Only the upper-case "%0A"
         // is changed, and "%0a" stays as text.
         char text[] = "a%0Ab%0a%0A";
         return std::string(unescape_newlines(text));
       },
       "a\nb%0a\n"},
      {"the path conversions answer \"buffer-too-small\" beyond their buffers",
       [] {
         char buffer[WQW_PNAME_BUFFER_SIZE];
         // This path and its terminator fill the buffer exactly. The longer one has one character
         // more, and the in-place text is as long as the buffer, which leaves no room for a
         // terminator.
         std::string fits(WQW_PNAME_BUFFER_SIZE - 1, 'a');
         fits[0] = '\\';
         std::string longer = fits + "a";
         std::string in_place(WQW_PNAME_BUFFER_SIZE, '/');
         // Two characters are enough to show that the leading backslash became "/" and that the
         // path was not refused.
         return std::string(pname_to_slashes(fits.c_str(), buffer)).substr(0, 2) + "|" +
                pname_to_slashes(longer.c_str(), buffer) + "|" + pname_to_backslashes_in_place(&in_place[0]);
       },
       "/a|buffer-too-small|buffer-too-small"},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch, and the row's line text says which one
  // differed.
  for (const auto& row : rows) EXPECT_EQ(row.actual(), row.expected) << row.line;
}

}  // namespace
