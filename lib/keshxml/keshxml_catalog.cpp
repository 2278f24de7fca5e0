/*
 * Holds the message texts of the XML library in one table that is addressed by message number.
 * Code builds a UMessage from this table, a KESHXML_MSG_ constant and the arguments for the
 * placeholders. The entries that hold just an operation name, such as the one for Elem::match(),
 * are not complete messages but fill the first %s of another entry.
 */
#include "lib/keshxml/keshxml_catalog.h"

namespace Kesh {

// Entry 0 is a header with the library name and the number of the last message. From entry 1 on,
// the index plus 671 gives the number in the text: entry 13 is TXLSV0684E. Inserting or removing
// an entry in the middle would shift the later ones away from their constants, and placeholders
// must keep matching the arguments callers pass.
const char* const keshxml_catalog[34] = {
    "keshxml 33",
    "TXLSV0672E Unable to initialize Xerces-c.",
    "TXLSV0673E Xerces XMLException: code: %d, line: %d, msg: %s.",
    "TXLSV0674E Xerces DOMException: code: %d, msg: %s.",
    "TXLSV0675E Xerces SAXParseException: line: %ld, column: %ld, msg: %s.",
    "TXLSV0676E Unrecognized exception from Xerces while parsing XML.",
    "TXLSV0677E Internal Error: %s: Element '%s' is-empty mismatch; expected %d, got %d.",
    "TXLSV0678E Internal Error: %s: Missing required child '%s' under '%s'.",
    "TXLSV0679E Internal Error: %s: Tag Mismatch, expected '%s' got '%s'.",
    "TXLSV0680E Internal Error: %s: nil element.",
    "TXLSV0681E Internal Error: %s: Element '%s' has no children.",
    "TXLSV0682E Elem::check_is_empty()",
    "TXLSV0683E Elem::check_is_nil()",
    "TXLSV0684E Elem::child()",
    "TXLSV0685E Elem::match()",
    "TXLSV0686E Attribute::match()",
    "TXLSV0687E Internal Error: %s: nil attribute.",
    "TXLSV0688E Document had already been closed.",
    "TXLSV0689E Document is in unrecognized state.",
    "TXLSV0690E There are one or more active pushed elements.",
    "TXLSV0691E Document is not in DOC_CLOSE_PENDING state.",
    "TXLSV0692E Document must have open element(s) to add an attribute.",
    "TXLSV0693E CDATA text contains termination string, '%s' for arg: '%s' with value: '%s'",
    "TXLSV0694E Document must have open element(s) to add an element text body.",
    "TXLSV0695E Popped element doesn't match active element.",
    "TXLSV0696E Document state disallows adding a start tag.",
    "TXLSV0697E XmlDoc::close() hasn't been called.",
    "TXLSV0698E Namespace cannot be added after partial output.",
    "TXLSV0699E Document must be started in order to get output.",
    "TXLSV0700E Bad read on XML input stream",
    "TXLSV0701E Not valid XML stream",
    "TXLSV0702E SaxParser::Elem::opt_child() illegally called after call to next_child",
    "TXLSV0703E SaxParser::Elem::child() illegally called after call to next_child",
    "TXLSV0704E %s",
};

}  // namespace Kesh
