// Test support shared by the XML library's tests.
#ifndef KESHXML_KESHXML_TEST_SUPPORT_H
#define KESHXML_KESHXML_TEST_SUPPORT_H

// A few tags of the vocabulary by short names, and the text of the exception an action raises.

#include <functional>
#include <string>

#include "lib/pellutil/illegal_arg_exception.h"
#include "lib/pellutil/runtime_exception.h"
#include "lib/pellutil/state_exception.h"
#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/ustring.h"
#include "lib/pellutil/xmltag.h"

namespace Kesh {
namespace test_tags {

// Short names for the tags the tests use.
const XmlTag::Id NIL = XmlTag::NIL_TAG;
const XmlTag::Id ACT_BASE = XmlTag::ACT_BASE;
const XmlTag::Id ZR_CURSOR = XmlTag::ZR_CURSOR;
const XmlTag::Id CTG_ACTION = XmlTag::CTG_ACTION;
const XmlTag::Id CTG_ACTION_LIST = XmlTag::CTG_ACTION_LIST;
const XmlTag::Id PVT_DBID = XmlTag::TEAMPVT_DBID;
const XmlTag::Id CTG_DBID = XmlTag::CTG_DBID;
const XmlTag::Id TEAM_COLLECTION = XmlTag::TEAM_COLLECTION;
const XmlTag::Id TEAM_COMMENT = XmlTag::TEAM_COMMENT;
const XmlTag::Id TEAM_DISPLAY_NAME = XmlTag::TEAM_DISPLAY_NAME;
const XmlTag::Id TEAM_HREF = XmlTag::TEAM_HREF;
const XmlTag::Id WQ_ID = XmlTag::WQ_ID;
const XmlTag::Id TEAM_NAME = XmlTag::TEAM_NAME;
const XmlTag::Id STATUS = XmlTag::NO_NS_STATUS;  // the local name "status" without a namespace

}  // namespace test_tags

inline std::string utf8(const UString& text) { return text.utf8_str().std_str(); }

inline UString ustr(const std::string& utf8_text) { return UString(Utf8String(utf8_text)); }

// The namespace names behind NS_TEAM and NS_CTG, in UTF-8.
inline std::string team() { return utf8(XmlTag::ns_URI(XmlTag::NS_TEAM)); }

inline std::string ctg() { return utf8(XmlTag::ns_URI(XmlTag::NS_CTG)); }

// What an action raised: "<class> <reason>: <text>" with class "state", "runtime", "illegal-arg" or "other",
// or "none" when it raised nothing.
inline std::string raised(const std::function<void()>& action) {
  try {
    action();
  } catch (const StateException& e) {
    return "state " + std::to_string(e.tav_reason_code()) + ": " + utf8(e.msg());
  } catch (const RuntimeException& e) {
    return "runtime " + std::to_string(e.tav_reason_code()) + ": " + utf8(e.msg());
  } catch (const IllegalArgException& e) {
    return "illegal-arg " + std::to_string(e.tav_reason_code()) + ": " + utf8(e.msg());
  } catch (const TAVException& e) {
    return "other " + std::to_string(e.tav_reason_code()) + ": " + utf8(e.msg());
  }
  return "none";
}

}  // namespace Kesh

#endif
