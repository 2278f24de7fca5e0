/*
 * Holds the message texts that code selects by passing this table and a keshutil_msg_t index to
 * UMessage. The position of a text is what ties it to its enumerator: KESHUTIL_MSG_IDENTITY_HEX is
 * 11 and picks TXLSV0661E.
 */
#include "lib/pellutil/keshutil_catalog.h"

namespace Kesh {

// The number in each identifier is 650 plus the index. A text inserted in the middle would shift
// all later ones away from their enumerators, so a new one goes at the end, with a new enumerator
// and a larger array size here and in the header.
const char* const keshutil_catalog[22] = {
    "keshutil 21",
    "TXLSV0651E Can't generate a UUID (possible network/adapter configuration problem) - UuidCreate error %d",
    "TXLSV0652E The UUID generator can't get the IEEE 802 (ethernet) address for this computer",
    "TXLSV0653E Internal error: %s(), at line: %s in file: '%s'",
    "TXLSV0654E %s(): called with illegal value.",
    "TXLSV0655E XmlTag::lookup(): called with illegal id value.",
    "TXLSV0656E XmlTag::lookup(): called with illegal ns value.",
    "TXLSV0657E Invalid Oid/Uuid format for arg: '%s' with value: '%s'",
    "TXLSV0658E Invalid Identity length format for arg: '%s' with value: '%s'",
    "TXLSV0659E Invalid Identity length string for arg: '%s' with value: '%s'",
    "TXLSV0660E Invalid Identity - bad string size for arg: '%s' with value: '%s'",
    "TXLSV0661E Invalid Identity - hex conversion error for arg: '%s' with value: '%s'",
    "TXLSV0662E The URI '%s' is not valid: %s",
    "TXLSV0663E Invalid escape sequence in URI '%s'",
    "TXLSV0664E Cannot create temporary file system object: %s",
    "TXLSV0665E Unable to open file '%s': %s.",
    "TXLSV0666E Unable to read file '%s': %s.",
    "TXLSV0667E Unable to write file '%s': %s.",
    "TXLSV0668E Unable to close file '%s': %s.",
    "TXLSV0669E Error converting '%s' to default character set.",
    "TXLSV0670E Application Resource Measurement (ARM) error: %s.",
    "TXLSV0671E The selector '%s' is not valid: %s",
};

}  // namespace Kesh
