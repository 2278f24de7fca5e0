// Trace scopes of the library. A function that does real work opens a scope on entry: it writes "Entering"
// when it is made and "Exiting" when it goes (only at level 3 and above), and the function writes its own
// lines through it after testing shouldTrace(level). Whether a subsystem is traced at a level is the message
// layer's decision; set_trace hands it the traced subsystems and the level.
//
// Lines go to the per-process trace file, or to a callback once one is installed (the version-control server
// forwards them to its logger):
//   file      "Dec 13,2026 09:55:12.345::TRACE::WQRC::<class>::<method>::<text>\n"
//   callback  "<class>::<method>::<text>"   (no date, no subsystem, no line end)
// The trace file is <log dir>/trace[/<user>]/wqrc_[<user>_]s<session>_dYYMMDD_tHHMMSS_p<pid>.log, created
// owner-only. It is opened by the first line written and stays open until close_trace_file; a later
// setup_trace_file changes the name but not the open file.
//
// All state is process-wide and unguarded: the hosting server runs one request at a time.
#ifndef WQWEB_WQW_TRACE_H
#define WQWEB_WQW_TRACE_H

class WQW_Trace {
 public:
  static const int TRACE_LEVEL_0 = 0;
  static const int TRACE_LEVEL_1 = 1;
  static const int TRACE_LEVEL_2 = 2;
  static const int TRACE_LEVEL_3 = 3;
  static const int TRACE_LEVEL_4 = 4;
  // The subsystem of every scope of the library.
  static const char* const WQRC;

  typedef void (*trace_callback_t)(const char* line);

  // The texts are borrowed: they must outlive the scope.
  WQW_Trace(const char* subsystem, const char* class_name, const char* method_name);
  // A scope without method name writes neither "Entering" nor "Exiting".
  WQW_Trace(const char* subsystem, const char* class_name);
  ~WQW_Trace();
  WQW_Trace(const WQW_Trace&) = delete;
  WQW_Trace& operator=(const WQW_Trace&) = delete;

  bool shouldTrace(int level) const;
  bool shouldTraceEntryExit() const;
  // Write unconditionally: callers test shouldTrace first, so a disabled trace formats nothing. Texts longer
  // than 2047 bytes are cut.
  void writeTrace(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  void writeTrace_m(const char* method, const char* format, ...) const __attribute__((format(printf, 3, 4)));
  void traceMsg(const char* method, const char* text) const;
  void traceEntry() const;
  void traceExit() const;
  const char* subsystem_name() const { return subsystem_; }
  const char* class_name() const { return class_name_; }

  // Stores the level and the subsystem list (NULL empties it) and hands both to the message layer; tracing is
  // on when the level is at least 1 and the list is not empty.
  static void set_trace(const char* subsystems, int level);
  static bool tracingOn();
  static const char* get_trace_subsys();
  static int get_trace_level();
  static const char* get_trace_file();
  // Builds and stores the trace file name; opens nothing. A user that is not one plain path component is left
  // out of the name.
  static void setup_trace_file(const char* user, int session, int pid);
  // A further file name beside the trace files, allocated with malloc (the caller frees it); NULL before any
  // setup_trace_file.
  static char* create_trace_filename(const char* suffix);
  static void open_trace_file();
  static void close_trace_file();
  static void write_to_trace_file(const char* line);
  // From now on every line goes to the callback (NULL sends lines to the file again).
  static void set_trace_callback(trace_callback_t callback);
  static void runtime_debug(const char* text);

 private:
  void write_line(const char* method, const char* text) const;

  const char* subsystem_;
  const char* class_name_;
  const char* method_name_;  // NULL for the two-argument scope

  static char trace_username[1024];
  static char trace_subsys[1024];
  static char trace_file[1024];
  static bool tracing_on;
  static int trace_level;
  static int trace_session_id;
  static int trace_pid;
  static int trace_fd;
  static trace_callback_t trace_callback;
};

#endif  // WQWEB_WQW_TRACE_H
