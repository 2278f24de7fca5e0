#include "lib/mgrs/compare_merge/ks_codeset_catalogue.h"

// Transcribed whole from the catalogue's definition: the texts are the system's own and stay byte for byte
// as they are; the ids rise but skip, so nothing computes an index from an id.
const char* const ks_codeset_catalogue_texts[ks_codeset_catalogue_count] = {
    /*  0 */ "Invalid lang object\n",
    /*  1 */ "iconv_open failed\n",
    /*  2 */ "Error initializing COM. Please report this error code (0x%08LX)\n",
    /*  3 */ "COM Object create Instance failed\n",
    /*  4 */ "Creating converter failed.  Cannot continue.  Please report this error code (0x%081X)\n",
    /*  5 */ "Codeset conversion failed.  Returned code is S_FALSE.\n",
    /*  6 */ "Codeset conversion failed.  Returned code is E_FAIL.\n",
    /*  7 */ "Codeset conversion failed. Please report this error code (0x%08LX)\n",
    /*  8 */
    "JIS X0212 characters were detected. Those characters might not be able to converted successfully to "
    "Shift JIS encoding.\n",
    /*  9 */
    "The conversion specified is not supported by the operating system.  Make sure you are using the "
    "localized operating system.\n",
    /* 10 */ "iconv converter allocation failed.\n",
};

const unsigned short ks_codeset_catalogue_ids[ks_codeset_catalogue_count] = {1, 2, 3, 4,  5, 6,
                                                                             7, 8, 9, 10, 11};

const imsg_catalogue_t ks_codeset_catalogue = {ks_codeset_catalogue_library,  ks_codeset_catalogue_name,
                                               ks_codeset_catalogue_facility, ks_codeset_catalogue_count,
                                               ks_codeset_catalogue_texts,    ks_codeset_catalogue_ids};
