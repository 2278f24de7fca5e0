// date: the clock and the libraries' date texts (formats of ours):
//   general style 2: local time "14-Dec-26.10:57:18"; any other general style: "2026-12-14T10:57:18Z" (UTC)
//   numeric style 6 (and any other): "20261214.105718", UTC
// date_str_to_time reads all three back, and a plain count of seconds.
#ifndef VCSTORE_DATE_FMT_H
#define VCSTORE_DATE_FMT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct date_timeval_s {
  int64_t sec;   // seconds since the epoch
  int64_t usec;  // microseconds, 0-999999
} date_timeval_t;

// The current time: 0.
int date_get_timeval(date_timeval_t* tv);
// The texts of a time (seconds since the epoch): 0, or 1084 when the buffer is too small.
int date_fmt_token_general(int64_t time, int style, char* buf, size_t size);
int date_fmt_token_numeric(int64_t time, int style, char* buf, size_t size);
// The date and time of a directory entry, local time "2026-12-14 10:57:18": 0, 1072 when the time has no
// calendar date, 1084 when the buffer is too small.
int date_fmt_token_date_time(int64_t time, char* buf, size_t size);
// Reads a date text: 0, or 1072 when it is none of the forms.
int date_str_to_time(const char* text, int64_t* time);

#ifdef __cplusplus
}
#endif

#endif
