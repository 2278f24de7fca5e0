// WsFollowUpSession: a scope in which the follow-up walks of this thread (ws_load_scopes on a handle whose
// preferences hold WS_LOAD_FOLLOW_UP: the state an operation sends after each item of a list) share one load
// session of each copy area instead of opening and closing one each. The first walk opens the session and
// marks it as the update in progress in one write of the area's record; the walks after it write nothing, so
// that their reads of the record stay in the read snapshot the request reads in (site_db.h); the scope's end
// lifts the mark in one more write. Each walk still reports alone, through its own observer, as it would
// outside the scope.
//
// How the kill -9 agreement holds: a follow-up walk changes no file and nothing of the record but its
// session (it reports what the area holds; the client's commit changes the record later). While the scope
// lasts the record holds the session open and marked by this process, as it holds a single walk's while that
// walk runs; a process ended in the scope leaves that session and a mark naming a process that no longer
// runs, which no later update counts (area_session.h), exactly as after a process ended in a single walk. So
// the record agrees with the files at every moment, and the next open finds nothing to settle for the scope.
//
// Another session this process opens in the area meanwhile (a walk that is not a follow-up, a namespace
// operation's report, a commit's) closes the shared one first and goes its way; the next follow-up walk opens
// another. Keep a scope to one chunk of a request: another process's update of the area waits for its end.
#ifndef VCSTORE_WS_FOLLOW_UP_SESSION_H
#define VCSTORE_WS_FOLLOW_UP_SESSION_H

class WsFollowUpSession {
 public:
  // One at a time: a scope opened while another is open leaves the walks to the open one.
  WsFollowUpSession();
  // Closes each shared session as its walks would have closed theirs: open with its mark lifted when all
  // completed, else ended with the state of the last that did not.
  ~WsFollowUpSession();
  WsFollowUpSession(const WsFollowUpSession&) = delete;
  WsFollowUpSession& operator=(const WsFollowUpSession&) = delete;

 private:
  bool owner_;
};

#endif  // VCSTORE_WS_FOLLOW_UP_SESSION_H
