// Ddiff listings: a text file listing the entries of one directory version, one entry a line.
//
//   DDIFF_Format: 1\n                         the header line ("%s %d\n"; writers always write 1)
//   <field: header text> \n                   a directory source writes the listing's own path there
//   <name> <oid> <kind> <slink> <time> <user> \n   one line per entry, six fields
//
// A field is its length in bytes in decimal, a colon, the bytes and one blank ("%d:%s "), so an empty field
// is "0: ". Kind is 0 file, 1 directory, 2 symbolic link or other; time a signed 64-bit decimal (an empty
// field reads as -1). Name, oid and kind must not be empty. The entry named a with oid x, kind 0, no link
// target, time 5 and user u is the line "1:a 1:x 1:0 0: 1:5 1:u \n".
//
// A reader takes a field of at most 1023 bytes lying within its line; anything else makes the entry
// unreadable. Messages come from the catalogue "ddiff".
#ifndef MGRS_COMPARE_MERGE_DDIFF_LISTING_H
#define MGRS_COMPARE_MERGE_DDIFF_LISTING_H

#include <cstdint>
#include <cstdio>

#include "platform/vcstore/base/stg.h"

struct ddiff_listing {
  FILE* file;
  int format;
};

struct ddiff_entry {
  char* name;
  char* oid;
  int kind;
  char* slink;  // none when read empty
  int listing;  // -1 when read; set by a ddiff set
  int used;
  std::int64_t time;
  char* user;  // never none after reading
};

enum ddiff_read_status { DDIFF_ENTRY_READ = 0, DDIFF_ENTRY_ERROR = 1, DDIFF_ENTRY_END = 2 };

constexpr int ddiff_max_field = 1023;

// Creates (mode "w": writes the header with format 1 and `*header_text`) or opens for reading (mode "r":
// checks the header and reads the header text into `*header_text`, allocated in `area`). 0 done, 1 failed.
int ddiff_open(const char* path, stg_area_t area, int create, char** header_text, ddiff_listing** listing);

// The next entry, allocated in `area`, with status 0; none with status 1 (error) or 2 (end of the listing).
ddiff_entry* ddiff_read_entry(ddiff_listing* listing, stg_area_t area, int* status);

// 0 done, 1 failed (message 7).
int ddiff_write_entry(ddiff_listing* listing, const ddiff_entry* entry);

// Closes the file and frees the listing; 0, or 1 when closing the file failed.
int ddiff_close(ddiff_listing* listing);

#endif
