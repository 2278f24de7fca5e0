// The message catalogue "ddiff" of the directory listings (library "directory_mgrs", facility 63): 14
// printf-style texts addressed by 0-based index, each with its message id.
#ifndef MGRS_COMPARE_MERGE_DDIFF_CATALOGUE_H
#define MGRS_COMPARE_MERGE_DDIFF_CATALOGUE_H

#include "platform/vcstore/base/imsg.h"

constexpr const char* ddiff_catalogue_library = "directory_mgrs";
constexpr const char* ddiff_catalogue_name = "ddiff";
constexpr unsigned short ddiff_catalogue_facility = 63;
constexpr int ddiff_catalogue_count = 14;

extern const char* const ddiff_catalogue_texts[ddiff_catalogue_count];
extern const unsigned short ddiff_catalogue_ids[ddiff_catalogue_count];

// The catalogue record handed to the message facility.
extern const imsg_catalogue_t ddiff_catalogue;

// Indexes of the texts the listings report.
enum ddiff_message {
  DDIFF_MSG_NOT_DDIFF = 0,          // "File is not in ddiff coded format: "%s""
  DDIFF_MSG_NEWER_FORMAT = 1,       // the header's format number is above 1
  DDIFF_MSG_CANNOT_READ_FIELD = 2,  // an unreadable entry
  DDIFF_MSG_TROUBLE_READING = 3,    // "Trouble reading ddiff coded file "%s""
  DDIFF_MSG_TROUBLE_OPENING = 4,    // "Trouble opening ddiff coded file "%s""
  DDIFF_MSG_UNEXPECTED = 5,         // an inconsistent set
  DDIFF_MSG_CANNOT_WRITE_FIELD = 7,
  DDIFF_MSG_MULTIPLE_NAMES = 13,  // warning: one object under several names
};

#endif
