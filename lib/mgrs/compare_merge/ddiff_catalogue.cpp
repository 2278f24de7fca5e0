#include "lib/mgrs/compare_merge/ddiff_catalogue.h"

// Transcribed whole from the catalogue's definition: the texts are the system's own and stay byte for byte
// as they are; the ids rise but skip, so nothing computes an index from an id.
const char* const ddiff_catalogue_texts[ddiff_catalogue_count] = {
    /*  0 */ "File is not in ddiff coded format: \"%s\"\n",
    /*  1 */ "Unable to read the new directory diff format of this file.\n",
    /*  2 */ "Unable to read a coded string from this file.\n",
    /*  3 */ "Trouble reading ddiff coded file \"%s\"\n",
    /*  4 */ "Trouble opening ddiff coded file \"%s\"\n",
    /*  5 */ "An unexpected error has occurred.\n",
    /*  6 */ "Trouble accessing file \"%s\": %s\n",
    /*  7 */ "Unable to write a coded string from this file.\n",
    /*  8 */ "ask or output procedure not defined.\n",
    /*  9 */ "*** \001\0011BAborting...\001\0010B\n",
    /* 10 */ "*** \001\0011BNo Automatic Decision Possible\001\0010B\n",
    /* 11 */ "Name conflict: \"%s\" had to be renamed to \"%s\".\n",
    /* 12 */ "Can't create a temporary file.\n",
    /* 13 */
    "Directory has multiple names for the same object--merges must be carefully inspected because automatic "
    "decisions are not reliable.\n",
};

const unsigned short ddiff_catalogue_ids[ddiff_catalogue_count] = {1, 2, 3,  4,  5,  6,  7,
                                                                   8, 9, 10, 11, 12, 13, 15};

const imsg_catalogue_t ddiff_catalogue = {ddiff_catalogue_library,  ddiff_catalogue_name,
                                          ddiff_catalogue_facility, ddiff_catalogue_count,
                                          ddiff_catalogue_texts,    ddiff_catalogue_ids};
