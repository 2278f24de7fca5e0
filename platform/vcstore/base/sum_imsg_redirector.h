// SUM_ImsgRedirector: while it exists, the messages the libraries print as plain, warning or error kinds
// (0-7) are collected in it instead of going to their output procedures; trace echoes (8, 9) and slot 10
// still go where they went before. Redirectors nest: the innermost one collects, and each puts back the
// output procedures it found when it goes (one made later and gone earlier passes its own back correctly
// too). Used by one thread at a time, like the message redirection it replaces.
#ifndef VCSTORE_SUM_IMSG_REDIRECTOR_H
#define VCSTORE_SUM_IMSG_REDIRECTOR_H

#include <string>

class SUM_ImsgRedirector {
 public:
  SUM_ImsgRedirector();
  ~SUM_ImsgRedirector();
  SUM_ImsgRedirector(const SUM_ImsgRedirector&) = delete;
  SUM_ImsgRedirector& operator=(const SUM_ImsgRedirector&) = delete;

  // The messages collected so far, in order, each as printed (style sequences kept).
  const char* text() const { return text_.c_str(); }
  bool empty() const { return text_.empty(); }
  // True when a warning (4, 5) or an error (6, 7) was among them.
  bool has_warnings() const { return warnings_ > 0; }
  bool has_errors() const { return errors_ > 0; }
  void clear();
  // Hands the collected messages to the output this redirector replaced, as one error message (kind 6), and
  // clears them. Answers 0.
  int skip();

 private:
  template <int Kind>
  static void collect_kind(void* self, char* text);
  template <int Kind>
  static void pass_on(void* self, char* text);
  void install();

  // The 11 procedures and user value that were in force when this redirector was made.
  void (*saved_[11])(void*, char*);
  void* saved_user_;
  std::string text_;
  int warnings_ = 0;
  int errors_ = 0;
};

#endif  // VCSTORE_SUM_IMSG_REDIRECTOR_H
