// Stage 1 of the engine: reading lines, comparing them and the passes over the common head and tail.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "lib/mgrs/text_file_delta/vexdel_backward_reader.h"
#include "lib/mgrs/text_file_delta/vexdel_catalogue.h"
#include "lib/mgrs/text_file_delta/vexdel_session_internal.h"
#include "platform/vcstore/base/strutl.h"
#include "platform/vcstore/base/tbs_status.h"

namespace {

// The tail pass stops once a middle is this small: such a middle costs less to index than to read backwards.
constexpr std::int64_t tail_stop_bytes = 512;
constexpr std::size_t backward_max_line = vexdel_max_buffer;

void report_io(const vexdel_file& f, int error) {
  imsg_print(IMSG_KIND_ERROR, &vexdel_catalogue, VEXDEL_MSG_CANNOT_ACCESS, f.name.c_str(),
             std::strerror(error));
}

bool is_diff_merge_operation(const std::string& name) {
  return name == "compare" || name == "merge" || name == "xcompare" || name == "xmerge";
}

// A zero byte makes the file binary; the follow-up line says who cannot take binary data.
void report_zero_byte(const vexdel_file& f) {
  imsg_print(IMSG_KIND_ERROR, &vexdel_catalogue, VEXDEL_MSG_CONTAINS_NUL, f.name.c_str());
  if (!f.has_operation_name) {
    imsg_print(IMSG_KIND_ERROR_MORE, &vexdel_catalogue, VEXDEL_MSG_NO_BINARY);
  } else if (f.operation_kind == 0) {
    imsg_print(IMSG_KIND_ERROR_MORE, &vexdel_catalogue, VEXDEL_MSG_NO_BINARY_PROGRAM,
               f.operation_name.c_str());
  } else if (f.operation_name == "create_version") {
    imsg_print(IMSG_KIND_ERROR_MORE, &vexdel_catalogue, VEXDEL_MSG_NO_BINARY_CHECKIN);
    imsg_print(IMSG_KIND_ERROR_MORE, &vexdel_catalogue, VEXDEL_MSG_USE_OTHER_MANAGER);
  } else if (is_diff_merge_operation(f.operation_name)) {
    imsg_print(IMSG_KIND_ERROR_MORE, &vexdel_catalogue, VEXDEL_MSG_NO_BINARY_DIFF);
  } else {
    imsg_print(IMSG_KIND_ERROR_MORE, &vexdel_catalogue, VEXDEL_MSG_NO_BINARY_OPERATION,
               f.operation_name.c_str());
  }
}

bool grow_buffer(vexdel_file& f, std::size_t size) {
  char* grown = static_cast<char*>(std::realloc(f.buffer.get(), size));
  if (grown == nullptr) {
    imsg_print(IMSG_KIND_ERROR, &vexdel_catalogue, VEXDEL_MSG_NO_MEMORY, std::strerror(ENOMEM));
    return false;
  }
  f.buffer.release();
  f.buffer.reset(grown);
  f.buffer_size = size;
  return true;
}

// The white-space compare takes zero-terminated texts; lines read backwards are not terminated.
bool equal_ignoring_space(const vexdel_line& a, const vexdel_line& b) {
  std::string a_copy, b_copy;
  const char* at = a.text;
  const char* bt = b.text;
  if (!a.terminated) at = a_copy.assign(a.text, a.length).c_str();
  if (!b.terminated) bt = b_copy.assign(b.text, b.length).c_str();
  return strutl_cmp_ignore_whitespace(at, bt) == 0;
}

// Compares the lines of one round: answers whether every contributor's line equals the base's (a file at
// its end equals only a file at its end), and runs code-set detection over the lines that agree.
bool round_agrees(vexdel_session* s, const vexdel_read_result* results, const vexdel_line* lines) {
  bool agrees = true;
  bool detecting = s->converting && s->file_codeset == 0;
  if (detecting && results[0] == VEXDEL_READ_LINE) vexdel_detect_codeset(s, lines[0]);
  for (int j = 1; j < s->file_count; ++j) {
    bool base_end = results[0] == VEXDEL_READ_END;
    bool other_end = results[j] == VEXDEL_READ_END;
    if (base_end && other_end) continue;
    if (base_end != other_end || !vexdel_lines_equal(s, lines[0], lines[j])) {
      agrees = false;
      continue;
    }
    if (detecting && s->file_codeset == 0) vexdel_detect_codeset(s, lines[j]);
  }
  return agrees;
}

}  // namespace

bool vexdel_seek(vexdel_session* s, int file, std::int64_t position) {
  s->files[file].reader.seek(position);
  return true;
}

vexdel_read_result vexdel_read_line(vexdel_session* s, int file, vexdel_line* line) {
  vexdel_file& f = s->files[file];
  VexdelForwardReader& in = f.reader;
  const std::int64_t start = in.position();
  if (f.buffer == nullptr && !grow_buffer(f, vexdel_first_buffer)) return VEXDEL_READ_FAILED;
  std::size_t scan = 0;
  if (in.read_line_part(f.buffer.get(), f.buffer_size - 1) == nullptr) {
    if (in.at_end() && !in.failed()) return VEXDEL_READ_END;
    report_io(f, errno != 0 ? errno : EIO);
    return VEXDEL_READ_FAILED;
  }
  for (;;) {
    char* buf = f.buffer.get();
    if (in.failed()) {
      report_io(f, errno != 0 ? errno : EIO);
      return VEXDEL_READ_FAILED;
    }
    std::size_t end = scan + std::strlen(buf + scan);
    std::size_t length = 0;
    if (end > 0 && buf[end - 1] == '\n') {
      length = end;
    } else if (end < f.buffer_size - 2) {
      // A zero before the buffer is full: the end of a last line without line feed, or a zero byte.
      bool at_end = in.at_end();
      if (at_end && start + static_cast<std::int64_t>(end) == f.size) {
        length = end;
      } else if (at_end && start + static_cast<std::int64_t>(end) > f.size) {
        tbs_log_int_error(vexdel_catalogue_name, &vexdel_catalogue, VEXDEL_MSG_NUL_BEYOND_SIZE,
                          "lib\\mgrs\\text_file_delta\\vexdel_session", 1628, f.name.c_str());
        return VEXDEL_READ_FAILED;
      } else {
        report_zero_byte(f);
        return VEXDEL_READ_FAILED;
      }
    } else {
      // The buffer is full without a line feed: the line goes on, unless the file ends right here.
      if (in.peek() < 0 && !in.failed()) {
        length = end;
      } else {
        if (f.buffer_size >= vexdel_max_buffer) {
          imsg_print(IMSG_KIND_ERROR, &vexdel_catalogue, VEXDEL_MSG_LINE_TOO_LONG, f.name.c_str(),
                     static_cast<int>(vexdel_max_buffer));
          imsg_print(IMSG_KIND_ERROR_MORE, &vexdel_catalogue, VEXDEL_MSG_USE_OTHER_MANAGER);
          return VEXDEL_READ_FAILED;
        }
        std::size_t grown = f.buffer_size + vexdel_buffer_growth;
        if (grown > vexdel_max_buffer) grown = vexdel_max_buffer;
        if (!grow_buffer(f, grown)) return VEXDEL_READ_FAILED;
        scan = end;
        if (in.read_line_part(f.buffer.get() + scan, f.buffer_size - 1 - scan) == nullptr) {
          report_io(f, errno != 0 ? errno : EIO);
          return VEXDEL_READ_FAILED;
        }
        continue;
      }
    }
    line->text = f.buffer.get();
    line->length = length;
    line->terminated = true;
    return VEXDEL_READ_LINE;
  }
}

bool vexdel_lines_equal(const vexdel_session* s, const vexdel_line& a, const vexdel_line& b) {
  if (s->ignore_white_space) return equal_ignoring_space(a, b);
  return a.length == b.length && std::memcmp(a.text, b.text, a.length) == 0;
}

void vexdel_detect_codeset(vexdel_session* s, const vexdel_line& line) {
  int codeset = codeset_detect(line.text, line.length);
  if (codeset == CODESET_UNKNOWN) {
    imsg_print(IMSG_KIND_WARNING, &vexdel_catalogue, VEXDEL_MSG_UNKNOWN_CODESET,
               std::string(line.text, line.length).c_str());
    return;
  }
  s->file_codeset = codeset;
}

int vexdel_common_head(vexdel_session* s, int* identical) {
  *identical = 0;
  const int n = s->file_count;
  for (int i = 0; i < n; ++i) {
    if (!vexdel_seek(s, i, 0)) return 1;
  }
  vexdel_read_result results[vexdel_max_files];
  vexdel_line lines[vexdel_max_files];
  for (;;) {
    for (int i = 0; i < n; ++i) {
      results[i] = vexdel_read_line(s, i, &lines[i]);
      if (results[i] == VEXDEL_READ_FAILED) return 1;
    }
    if (!round_agrees(s, results, lines)) return 0;
    if (results[0] == VEXDEL_READ_END) {
      *identical = 1;
      return 0;
    }
    ++s->head_lines;
    for (int i = 0; i < n; ++i) s->head_bytes[i] += static_cast<std::int64_t>(lines[i].length);
  }
}

int vexdel_common_tail(vexdel_session* s) {
  const int n = s->file_count;
  std::vector<VexdelBackwardReader> readers;
  readers.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    readers.emplace_back(s->files[i].fd, s->files[i].size, backward_max_line);
  }
  vexdel_read_result results[vexdel_max_files];
  vexdel_line lines[vexdel_max_files];
  for (;;) {
    for (int i = 0; i < n; ++i) {
      if (s->files[i].size - s->head_bytes[i] - s->tail_bytes[i] <= tail_stop_bytes) return 0;
    }
    for (int i = 0; i < n; ++i) {
      VexdelBackwardReader::result r = readers[i].previous(&lines[i].text, &lines[i].length);
      if (r == VexdelBackwardReader::FAILED) {
        report_io(s->files[i], errno != 0 ? errno : EIO);
        return 1;
      }
      // A line too long for a text file, or one holding a zero byte, is left to the middle, where reading it
      // reports it.
      if (r == VexdelBackwardReader::TOO_LONG) return 0;
      if (r == VexdelBackwardReader::LINE && std::memchr(lines[i].text, '\0', lines[i].length) != nullptr)
        return 0;
      lines[i].terminated = false;
      results[i] = r == VexdelBackwardReader::AT_START ? VEXDEL_READ_END : VEXDEL_READ_LINE;
    }
    if (!round_agrees(s, results, lines)) return 0;
    if (results[0] == VEXDEL_READ_END) {
      // Only a file changed between the passes gets here; standard output is the handshake channel.
      std::fputs("**** Files are different front-to-back but identical back-to-front!\n", stderr);
      return 1;
    }
    ++s->tail_lines;
    for (int i = 0; i < n; ++i) s->tail_bytes[i] += static_cast<std::int64_t>(lines[i].length);
  }
}
