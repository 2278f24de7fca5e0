/*
 * Turns a failed navigation step into a thrown StateException with a message from the catalogue.
 * The two nil functions take the operation's name from the caller; the others look it up as a
 * catalogue entry of its own and add the tags as text. All of them end in one helper, which builds
 * the message and throws, so none returns to its caller.
 */
#include "lib/keshxml/xml_nav_errors.h"

#include "lib/keshxml/keshxml_catalog.h"
#include "lib/pellutil/state_exception.h"
#include "lib/pellutil/umessage.h"

namespace Kesh {
namespace {

using Arg = UMessage::Arg;

// The first argument of most navigation messages is the text of another entry, which names the operation.
UString operation_text(int entry) {
  return UMessage(keshxml_catalog, entry, Arg::nil, Arg::nil).message_string(nullptr);
}

UString tag_text(XmlTag::Id id) { return XmlTag::lookup(id).to_string(); }

// Pads the message to ten arguments with Arg::nil, so callers pass just the one to four they use.
// Control must not come back from StateException::raise, because returning from a noreturn
// function is undefined behaviour.
[[noreturn]] void raise(int entry, const Arg& a1, const Arg& a2 = Arg::nil, const Arg& a3 = Arg::nil,
                        const Arg& a4 = Arg::nil) {
  StateException::raise(UMessage(keshxml_catalog, entry, a1, a2, a3, a4, Arg::nil, Arg::nil, Arg::nil,
                                 Arg::nil, Arg::nil, Arg::nil));
}

}  // namespace

void xml_nav_raise_nil_element(const char* operation) { raise(KESHXML_MSG_NIL_ELEMENT, Arg(operation)); }

void xml_nav_raise_nil_attribute(const char* operation) { raise(KESHXML_MSG_NIL_ATTRIBUTE, Arg(operation)); }

void xml_nav_raise_is_empty_mismatch(XmlTag::Id tag, bool expected, bool actual) {
  // The flags travel as numbers: an element expected to be empty that has content gives 1, then 0.
  raise(KESHXML_MSG_IS_EMPTY_MISMATCH, Arg(operation_text(KESHXML_MSG_OP_CHECK_IS_EMPTY)), Arg(tag_text(tag)),
        Arg(expected ? 1 : 0), Arg(actual ? 1 : 0));
}

void xml_nav_raise_missing_child(XmlTag::Id wanted, XmlTag::Id under) {
  raise(KESHXML_MSG_MISSING_REQUIRED_CHILD, Arg(operation_text(KESHXML_MSG_OP_CHILD)), Arg(tag_text(wanted)),
        Arg(tag_text(under)));
}

void xml_nav_raise_no_children(XmlTag::Id tag) {
  raise(KESHXML_MSG_NO_CHILDREN, Arg(operation_text(KESHXML_MSG_OP_CHILD)), Arg(tag_text(tag)));
}

void xml_nav_raise_elem_mismatch(XmlTag::Id expected, XmlTag::Id actual) {
  raise(KESHXML_MSG_TAG_MISMATCH, Arg(operation_text(KESHXML_MSG_OP_ELEM_MATCH)), Arg(tag_text(expected)),
        Arg(tag_text(actual)));
}

void xml_nav_raise_attr_mismatch(XmlTag::Id expected, XmlTag::Id actual) {
  // Shares its entry with the element mismatch; the operation text alone tells the two apart.
  raise(KESHXML_MSG_TAG_MISMATCH, Arg(operation_text(KESHXML_MSG_OP_ATTR_MATCH)), Arg(tag_text(expected)),
        Arg(tag_text(actual)));
}

}  // namespace Kesh
