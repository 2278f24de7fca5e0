/*
 * Gives result codes their texts, supplies the message catalogue shared by the libraries, and
 * appends internal errors to a log. The code texts and the catalogue are separate tables: one is
 * searched by code, the other is spread into an array addressed by message index. The logging call
 * formats its text from whichever catalogue it is given, flattens it to one line and appends that
 * line to a file in the home's log folder. It reports no failure to its caller and leaves errno as
 * it found it.
 */
#include "platform/vcstore/base/tbs_status.h"

#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/site_presence.h"
#include "platform/vcstore/base/vcstore_config.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

struct CodeText {
  int code;
  const char* text;
};

const CodeText kCodes[] = {
    {TBS_ST_OK, "Success"},
    {TBS_ST_IO_ERROR, "I/O error"},
    {TBS_ST_ERROR, "General failure"},
    {TBS_ST_NOT_FOUND, "Not found"},
    {TBS_ST_NOT_VOB_OBJECT, "Not an object of a VOB"},
    {TBS_ST_PERMISSION_DENIED, "Permission denied"},
    {TBS_ST_AREA_MISMATCH, "The copy area's record of the path disagrees with the disk"},
    {TBS_ST_OBJECT_LOCKED, "Object is locked"},
    {TBS_ST_WARNING, "Done with a warning"},
    {TBS_ST_CHECKOUTS_IN_THE_WAY, "Checkouts are in the way"},
    {TBS_ST_NOT_MASTERED, "Object is not mastered at this replica"},
    {TBS_ST_LIST_NOT_FOUND, "Not found"},
    {TBS_ST_OUT_OF_MEMORY, "Out of memory"},
    {TBS_ST_NO_SUCH_GROUP, "No such group"},
    {TBS_ST_NO_CLEARTEXT, "No cleartext for a directory version"},
    {TBS_ST_INVALID, "Invalid use, name or length"},
    {TBS_ST_FILE_TOO_LARGE, "File too large"},
    {TBS_ST_PATH_TOO_LONG, "Path name too long"},
};

// The libraries' own catalogue: the texts our callers print, at the indexes they print them; the other
// indexes hold no text.
struct IndexText {
  int index;
  const char* text;
};

const IndexText kTbsTexts[] = {
    {0, "%s\n"},
    {2, "Internal error: %s\n"},
    {18, "Unable to access \"%s\": %s\n"},
    {20, "Unable to read \"%s\": %s\n"},
    {21, "Unable to write to the %s: %s\n"},
    {24, "Unable to copy \"%s\" to \"%s\": %s\n"},
    {25, "Unable to get the size of \"%s\": %s\n"},
    {35, "Internal error detected.\n"},
    {38, "Internal error in %s: unexpected value.\n"},
    {39, "Unable to allocate memory.\n"},
    {45, "Path name too long.\n"},
    {46, "Error in %s: %s\n"},
    {47, "%s: unable to convert \"%s\": %s\n"},
    {55, "The copy area's record of \"%s\" disagrees with the disk.\n"},
    {77, " [...]"},
    {82, "Option \"%s\" is not allowed here.\n"},
    {83, "Unable to read the current directory: %s\n"},
    {92, "Unable to change directory to \"%s\": %s\n"},
    {140, "File \"%s\" is too large.\n"},
    {158, "The client's protocol version is too old for this server.\n"},
    {159, "The client's protocol version is too new for this server.\n"},
    {165, "Your session has expired; please log in again.\n"},
};

// One more than the highest index above, 165. A text with a higher index needs this raised first,
// or the constructor would write past the arrays.
constexpr int kTbsCount = 166;

// The record points into the object's own arrays, so the object must stay where it was built; a
// copy's record would still point to the first one.
struct TbsCatalogue {
  const char* texts[kTbsCount] = {};
  uint16_t ids[kTbsCount] = {};
  imsg_catalogue_t record{};

  TbsCatalogue() {
    // Indexes without an entry keep a null text.
    for (const IndexText& t : kTbsTexts) texts[t.index] = t.text;
    for (int i = 0; i < kTbsCount; ++i) ids[i] = static_cast<uint16_t>(i + 1);
    record = imsg_catalogue_t{"libtbs", "tbs", 1, kTbsCount, texts, ids};
  }
};

// The line's time in UTC, as "2026-12-14T10:57:18Z".
std::string utc_now() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // Fills the caller's own structure, so threads share no buffer here.
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace

extern "C" {

const char* tbs_strerror(int code) {
  for (const CodeText& c : kCodes)
    if (c.code == code) return c.text;
  // One buffer per thread, so an unknown code in one thread does not overwrite the text another is
  // reading.
  thread_local char unknown[40];
  std::snprintf(unknown, sizeof unknown, "Unknown error %d", code);
  return unknown;
}

void* _tbs_cmsg_tbs_msg_table_adr(void) {
  // Built on the first call and not deleted, so the address handed out remains valid until the
  // process ends, even while static objects are being destroyed.
  static TbsCatalogue* catalogue = new TbsCatalogue;
  return &catalogue->record;
}

void tbs_log_int_error(const char* domain, const void* catalogue, int index, const char* file, int line,
                       ...) {
  // Taken before anything else, since formatting and file calls may change errno.
  int saved_errno = errno;
  char text[4096];
  va_list args;
  va_start(args, line);
  int n = imsg_vsprintf(text, sizeof text, catalogue, index, args);
  va_end(args);
  // When formatting fails, the line still goes out and names the index of the message.
  if (n < 0) std::snprintf(text, sizeof text, "message %d cannot be loaded", index);
  // One line per error: line ends inside the text become blanks, the last one goes.
  std::string body(text);
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
  // With the trailing line ends already gone, "a\nb\n" ends up as "a b".
  for (char& c : body)
    if (c == '\n' || c == '\r') c = ' ';
  // The limits on domain and file keep the head within the buffer: at most 253 characters, even
  // with the longest process and line numbers.
  char head[256];
  std::snprintf(head, sizeof head, "%s pid=%ld %.64s %.128s:%d: ", utc_now().c_str(),
                static_cast<long>(getpid()), domain ? domain : "", file ? file : "", line);
  std::string entry = std::string(head) + body + "\n";
  // A server's home without a site gets no log folder either: nothing is made where a setting points wrong.
  const bool no_site = vcstore::existing_site_required() && !vcstore::site_problem().empty();
  // An empty folder name skips the file work below, and without a site home_folder is not called
  // at all.
  std::string folder = no_site ? std::string() : vcstore::home_folder("log");
  if (!folder.empty()) {
    std::string path = folder + "/internal_errors.log";
    // O_APPEND puts each write at the current end of the file, O_NOFOLLOW makes the open fail if
    // the log's name is a symbolic link, and O_CLOEXEC keeps the descriptor out of programs
    // started meanwhile.
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // One write per line so that lines of several processes never interleave.
      ssize_t written = write(fd, entry.data(), entry.size());
      (void)written;
      close(fd);
    }
  }
  errno = saved_errno;
}

}  // extern "C"
