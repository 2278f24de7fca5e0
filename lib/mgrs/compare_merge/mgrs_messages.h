// How the comparison engines hand their messages to the message facility: a catalogue, a 0-based index, a
// level (4 warning, 6 error, 7 follow-up line of an error, 8 trace) and the printf arguments of the text.
// Nothing goes to standard output: that is the server's handshake channel.
#ifndef MGRS_COMPARE_MERGE_MGRS_MESSAGES_H
#define MGRS_COMPARE_MERGE_MGRS_MESSAGES_H

enum mgrs_catalogue { MGRS_CATALOGUE_VEXDEL, MGRS_CATALOGUE_DDIFF, MGRS_CATALOGUE_KS_CODESET };

enum mgrs_level {
  MGRS_LEVEL_WARNING = 4,
  MGRS_LEVEL_ERROR = 6,
  MGRS_LEVEL_FOLLOW_UP = 7,
  MGRS_LEVEL_TRACE = 8
};

void mgrs_report(int level, mgrs_catalogue catalogue, int index, ...);

// A trace text of no catalogue (level 8).
void mgrs_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// True when the facility's verbosity is above `verbosity` and the catalogue is traced at `trace_level`.
bool mgrs_tracing(mgrs_catalogue catalogue, int verbosity, int trace_level);

#endif
