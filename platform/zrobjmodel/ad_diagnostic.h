// Diagnostics of the change-request object model, by category and level.
//
// A category is switched on with a level; a report of that category is written when its level is at most the
// switched-on one. Settings come from the environment variable ZR_DIAGNOSTICS at load, a comma-separated list
// of "category" (every level) or "category:level" entries, e.g. "66:1,19". Reports go to the file named by
// ZR_DIAGNOSTICS_FILE (appended, created owner-only) or else to standard error; never to standard output,
// which belongs to the programs' own protocol. Texts are UTF-8. A bad value of either setting configures
// nothing at load: a program refuses it as it starts (envsettings::refused_settings).
#ifndef ZROBJMODEL_AD_DIAGNOSTIC_H
#define ZROBJMODEL_AD_DIAGNOSTIC_H

#include <atomic>
#include <string>

class AdDiagnostic {
 public:
  static constexpr int kCategoryCount = 128;

  // One switch word per category, non-zero while the category is on; callers read it directly as the
  // cheap test before asking IsEnabled and before formatting anything.
  static std::atomic<unsigned long> m_DiagnosticFlags[kCategoryCount];

  // True when the category is on at a level of at least `level`. `flags` is reserved and must be 0.
  static bool IsEnabled(int category, int level, int flags);
  // True when the category is on at any level.
  static bool IsEnabled(int category);

  // Writes `text` as one report line attributed to `source`. The text is never used as a format, so a '%'
  // in a client's string is harmless, and its control characters are escaped (\n, \r, \\, \xHH), so it
  // cannot forge further lines.
  static void Report(const char* source, const char* text);

  // When IsEnabled(diag, level, flags), formats `format` (a constant of the caller) with the arguments and
  // reports the result under the name `category`.
  static void TestAndReportV(int diag, int level, int flags, const char* category, const char* format, ...)
      __attribute__((format(printf, 5, 6)));

  // The text form of an argument vector: the arguments separated by blanks, each in double quotes when
  // `quote` is non-zero.
  static std::string To_Str(int count, const char* const* texts, int quote);
  // The text form of an object's address.
  static std::string To_Obj(const void* object);

  // Replaces every switch by the settings text (the syntax of ZR_DIAGNOSTICS); null or empty turns every
  // category off. Meant for start-up and tests, before other threads report.
  static void Configure(const char* settings);
  // Sends later reports to the file at `path` (appended), or to standard error when `path` is null.
  // Returns false, and keeps standard error, when the file cannot be opened.
  static bool SetLogFile(const char* path);
  // Whether the lines go to standard error (no file set).
  static bool WritesToStandardError();
};

#endif
