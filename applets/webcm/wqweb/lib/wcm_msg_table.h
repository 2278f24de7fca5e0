// The record of one message catalogue: printf-style texts addressed by a 0-based index. The message routines
// of the version-control libraries read it; the library name, catalogue name, facility and ids are theirs to
// use (the ids are not used for look-up).
#ifndef WQWEB_WCM_MSG_TABLE_H
#define WQWEB_WCM_MSG_TABLE_H

struct WCM_MsgTable {
  const char* library;
  const char* catalogue;
  unsigned short facility;
  unsigned short count;
  const char* const* texts;   // count texts
  const unsigned short* ids;  // count message numbers, ascending, not contiguous
};

#endif  // WQWEB_WCM_MSG_TABLE_H
