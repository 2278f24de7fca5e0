#include "server/tav/tavrpc/tavrpc_catalogue.h"

namespace TavRpc {

// Transcribed whole from the catalogue's definition; the texts are the system's own and must stay byte for
// byte as they are.
const char* const tavrpc_catalogue[tavrpc_catalogue_count + 1] = {
    "tavrpc 14",
    /*  1 */ "TXLSV0813E Cannot do atomic setting of multiple properties.",
    /*  2 */ "TXLSV0814E Internal error: %s",
    /*  3 */ "TXLSV0815E Incompatible value type: expected: %s",
    /*  4 */ "TXLSV0816E %s",
    /*  5 */ "TXLSV0817E Not-found error: %s",
    /*  6 */ "TXLSV0818E Property value marshalling error: %s",
    /*  7 */ "TXLSV0870E %s\n%s",
    /*  8 */
    "TXLSV0871E Unable to initialize interaction request handler needed to support interaction between the "
    "server and the user on the remote client. There was a problem generating the unique identifier needed "
    "to support such requests.",
    /*  9 */
    "TXLSV0880E Communications suspended; an interaction request is already in progress, unable to handle "
    "new request\n(%s).",
    /* 10 */
    "TXLSV0881E Communications error occurred when sending an interaction request to the remote client.",
    /* 11 */
    "TXLSV0882E Communications error or timeout occurred while suspending or resuming the current operation "
    "in order to send an interaction request to the remote client (%s).",
    /* 12 */ "TXLSV0883E Interaction request occurred while requests are inhibited or not enabled.",
    /* 13 */ "TXLSV0904I en: This is a translated GVT test message used only for globalization testing.",
    /* 14 */
    "TXLSV0961E One or more characters in the string '%s' is not supported by the server's operating system.",
};

}  // namespace TavRpc
