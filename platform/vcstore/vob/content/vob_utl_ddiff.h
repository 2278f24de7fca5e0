// vob_utl_construct_ddiff_files: one ddiff listing per directory version, the form in which the directory
// compare and merge engine and the version-content request read a folder version's entries.
//
// A listing is a text file: the line "DDIFF_Format: 1", one field holding the listing's header text (the
// name given for the version), then one line per entry with six fields (name, element oid, kind 0 file,
// 1 directory, 2 symbolic link, link target, time, user). A field is its length in bytes, ":", the bytes and
// one blank; every line ends with a line feed. The time is the entry's creation as seconds since 1970 (empty
// when unknown), the user its owner's login.
#ifndef VCSTORE_VOB_UTL_DDIFF_H
#define VCSTORE_VOB_UTL_DDIFF_H

#include "platform/vcstore/base/stg.h"
#include "platform/vcstore/vob/vob_ob.h"

#ifdef __cplusplus
extern "C" {
#endif

// Writes a listing of each of the `count` directory versions `versions[i]` of the repository, in the
// temporary folder (TMP, TMPDIR or TEMP, else /tmp; made owner-only, 0600), with `names[i]` as its header
// text (the version's id when it is empty or NULL). `paths` gets an array of `count` paths taken from `area`;
// the caller removes the files. 0; 1072 for a count below 1 or an object that is no directory version, 1002
// for an unknown object, 5 when a listing cannot be written. A failure leaves no listing behind.
int vob_utl_construct_ddiff_files(vob_vob_h_t vobh, stg_area_t area, int count, const char* const* names,
                                  const vob_dbid_t* versions, char*** paths);

#ifdef __cplusplus
}
#endif

#endif
