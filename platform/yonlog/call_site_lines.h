// What the lines of one call site share, kept per thread so that a located line is built once and copied
// after. A call site writes the same line on every call but for its time, and usually with the same text:
// building it (escaping the text, label and file, formatting the line number) cost more than the rest of
// writing it. Per site the thread keeps the rest of the line after its time (" <severity> <logger>
// [<pid>:<thread>] <text> (<label> at <file>:<line>)" and the line feed) with the raw text it was built from;
// a new text is escaped into the kept head and location.
//
// An entry answers only for the same pointers and line number, and the same label, file and text behind
// them, compared in full: a caller may pass a buffer whose text changes from one line to the next. The
// severity and logger name are known by their pointers alone: a logger's name and its severity texts stay as
// they are for the life of the process. A caller whose texts are constants (string literals) says so, and its
// line is then known by the addresses alone: comparing the texts was a third of the cost of a kept line. A
// site whose texts are too long for an entry is built every time. A fork leaves the child with no entries,
// since theirs name the parent's process.
#ifndef YONLOG_CALL_SITE_LINES_H
#define YONLOG_CALL_SITE_LINES_H

#include <cstddef>
#include <string>

namespace Log {

class LogLine;

class CallSiteLines {
 public:
  // The rest of the line after its time, with its line feed, when this thread wrote the same line from the
  // same site before; else null. Null texts are empty. The severity and logger name must stay unchanged
  // while the process lives.
  static const char* find(const char* severity, const std::string& logger, const char* text,
                          const char* label, const char* file, int line, std::size_t* size);
  // The same for a text, label and file that are not null and stay unchanged at their addresses while the
  // process lives.
  static const char* find_constant(const char* severity, const std::string& logger, const char* text,
                                   const char* label, const char* file, int line, std::size_t* size);

  // Appends to `out`, which holds the time alone, the rest of the line and its line feed, and keeps them for
  // the site.
  static void finish(LogLine& out, const char* severity, const std::string& logger, const char* text,
                     const char* label, const char* file, int line);
};

}  // namespace Log

#endif  // YONLOG_CALL_SITE_LINES_H
