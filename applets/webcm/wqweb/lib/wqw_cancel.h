// The cancel marker of one client session: a file "<temporary folder>/wqrc_cancel_<session id>" whose
// existence tells a running operation of that session to stop. Whoever wants the operation stopped signals
// the marker; the operation tests it at its checkpoints and cleans it up when it stops. Because the marker is
// a file, the request that cancels and the one cancelled may run in different processes.
//
// The marker is made exclusively, owner-only, and is never reached through a link: a link or other object
// planted at the name is neither followed nor counted as a marker.
#ifndef WQWEB_WQW_CANCEL_H
#define WQWEB_WQW_CANCEL_H

class WQW_Cancel {
 public:
  // A null marker: every operation does nothing.
  WQW_Cancel();
  explicit WQW_Cancel(long session_id);
  virtual ~WQW_Cancel();  // leaves the file alone
  WQW_Cancel(const WQW_Cancel&) = default;
  WQW_Cancel& operator=(const WQW_Cancel&) = default;

  void set_sessionid(long session_id);
  // True when there is no file name or the session id is negative.
  bool is_null() const;
  void signal_cancel();
  bool is_cancelled();
  void cleanup_cancel();

  const char* file_name() const { return filename_; }

 private:
  void build_name();

  long sessionid_;
  char filename_[256];  // empty for none, or when the temporary folder is too long for the name
};

#endif  // WQWEB_WQW_CANCEL_H
