// The message catalogue "ks_codeset" of the code-set detection and conversion (library "jpn_codeset_lib",
// facility 1): 11 printf-style texts addressed by 0-based index, each with its message id.
#ifndef MGRS_COMPARE_MERGE_KS_CODESET_CATALOGUE_H
#define MGRS_COMPARE_MERGE_KS_CODESET_CATALOGUE_H

#include "platform/vcstore/base/imsg.h"

constexpr const char* ks_codeset_catalogue_library = "jpn_codeset_lib";
constexpr const char* ks_codeset_catalogue_name = "ks_codeset";
constexpr unsigned short ks_codeset_catalogue_facility = 1;
constexpr int ks_codeset_catalogue_count = 11;

extern const char* const ks_codeset_catalogue_texts[ks_codeset_catalogue_count];
extern const unsigned short ks_codeset_catalogue_ids[ks_codeset_catalogue_count];

// The catalogue record handed to the message facility.
extern const imsg_catalogue_t ks_codeset_catalogue;

// Indexes of the texts the conversion reports.
enum ks_codeset_message {
  KS_CODESET_MSG_NO_CONVERTER = 0,      // "Invalid lang object"
  KS_CODESET_MSG_CREATE_FAILED = 4,     // "Creating converter failed. ... (0x%081X)"
  KS_CODESET_MSG_FAILED_S_FALSE = 5,    // "... Returned code is S_FALSE."
  KS_CODESET_MSG_FAILED_E_FAIL = 6,     // "... Returned code is E_FAIL."
  KS_CODESET_MSG_FAILED_WITH_CODE = 7,  // "... Please report this error code (0x%08LX)"
};

#endif
