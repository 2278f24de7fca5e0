/*
 * Checks the static tag vocabulary through the registry that serves it. One test walks the whole
 * static id range and counts the tags of each namespace, a second pins chosen ids to their names,
 * and a third confirms that some well-known namespaces hold no static tags. Tags are fetched by id
 * and then looked up again by namespace and name, and both ways must lead to the same object.
 */
#include "lib/pellutil/xmltag_vocabulary.h"

#include <map>
#include <set>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "lib/pellutil/state_exception.h"
#include "lib/pellutil/test_support.h"
#include "lib/pellutil/xmltag.h"

namespace {

using Kesh::UString;
using Kesh::XmlTag;

using kesh_test::utf8;

// The abbreviation of a tag's namespace, empty for a tag without one.
std::string abbreviation_of(const XmlTag& tag) {
  // The test for NO_NS comes first because ns_abbreviation() raises for it. It raises for run-time
  // namespaces too, so this helper suits only tags of well-known ones.
  return tag.ns_id() == XmlTag::NO_NS ? std::string() : utf8(XmlTag::ns_abbreviation(tag.ns_id()));
}

// The range 0 to 1152 has 1153 ids; without the 12 unassigned ones, 1141 tags remain, which is
// also the sum of the counts per namespace. Adding a static tag therefore means changing the
// namespace's count and both totals, and the unassigned list if the tag fills a gap.
TEST(XmlTagVocabulary, HoldsEveryStaticTagOnceWithTheUnassignedIdsLeftEmpty) {
  const std::set<int> unassigned = {174, 176, 179, 180, 917, 1024, 1025, 1072, 1073, 1112, 1120, 1130};
  const std::map<std::string, int> per_namespace = {
      {"TEAM:", 80}, {"TEAMPVT:", 17}, {"RES:", 52},   {"WQ:", 200}, {"ZR:", 65},  {"CTG:", 468},
      {"EVT:", 81},  {"FRM:", 63},     {"FVT:", 14},   {"MPN:", 29}, {"MPT:", 27}, {"ACL:", 19},
      {"ACT:", 10},  {"AUTHMODE:", 3}, {"VENDOR:", 5}, {"", 8},  // the seven tags without a namespace and the
                                                                 // nil tag
  };

  std::map<std::string, int> counted;
  std::set<std::pair<std::string, std::string>> names;
  int found = 0;
  for (int id = 0; id <= XmlTag::MAX_PREDEFINED_ID; ++id) {
    if (unassigned.count(id)) {
      EXPECT_THROW(XmlTag::lookup(static_cast<XmlTag::Id>(id)), Kesh::StateException) << id;
      continue;
    }
    const XmlTag& tag = XmlTag::lookup(static_cast<XmlTag::Id>(id));
    ++found;
    EXPECT_EQ(tag.id(), id);
    EXPECT_TRUE(tag.is_predefined());
    // Only the nil tag, id 0, may have an empty name.
    EXPECT_EQ(tag.simple_name().empty(), id == 0) << id;
    ++counted[abbreviation_of(tag)];
    // insert() reports false in second when the pair is already there, so two ids with the same
    // namespace and name are caught even though each resolves by itself.
    EXPECT_TRUE(names.insert({abbreviation_of(tag), utf8(tag.simple_name())}).second)
        << "second tag " << abbreviation_of(tag) << utf8(tag.simple_name()) << " at " << id;
    // Tags without a namespace are left out because they can be reached by id only: a name lookup
    // with NO_NS raises, and one with an empty URI leads to a run-time namespace.
    if (tag.ns_id() != XmlTag::NO_NS) {
      EXPECT_EQ(&XmlTag::lookup(tag.ns_id(), tag.simple_name()), &tag) << id;
      EXPECT_EQ(&XmlTag::lookup(tag.ns(), tag.simple_name()), &tag) << id;
    }
  }
  EXPECT_EQ(found, 1141);
  // Comparing whole maps also catches a static tag in a namespace that is not listed, since it
  // would add a key.
  EXPECT_EQ(counted, per_namespace);
  EXPECT_EQ(Kesh::g_num_static_tag_definitions, 1141u);
}

TEST(XmlTagVocabulary, IdsNamespacesAndNamesMatchTheProtocol) {
  struct Case {
    XmlTag::Id constant;
    int id;
    const char* abbreviation;
    const char16_t* name;
  };
  // The numbers are written out beside the constants so that renumbering a constant fails here. A
  // namespace cannot be told from an id range: WQ: holds 111 and 156 but also 1142 and 1147, while
  // 112 between them has no namespace. Neighbours may even share a name, as 385 and 386 do with
  // dbid.
  const Case cases[] = {
      {XmlTag::NIL_TAG, 0, "", u""},
      {XmlTag::ACL_ACL_AGGREGATED_PRIVILEGE_NAME, 1, "ACL:", u"acl-aggregated-privilege-name"},
      {XmlTag::ACL_EMPTY_ACL, 755, "ACL:", u"empty-acl"},
      {XmlTag::ACT_UNDUPLICATE, 28, "ACT:", u"unduplicate"},
      {XmlTag::AUTHMODE_NULL, 31, "AUTHMODE:", u"NULL"},
      {XmlTag::WQ_ACTIVITY_LIST, 32, "WQ:", u"activity-list"},
      {XmlTag::WQ_IS_OXA_VIEW, 111, "WQ:", u"is-oxa-view"},
      {XmlTag::WQ_PERMISSIONS_GMASK, 156, "WQ:", u"permissions_gmask"},
      {XmlTag::WQ_WIQMAR_PRIMARY_GROUP, 225, "WQ:", u"wiqmar-primary-group"},
      {XmlTag::WQ_IS_ATOMIC_CHECKIN_ENABLED, 1147, "WQ:", u"is-atomic-checkin-enabled"},
      {XmlTag::NO_NS_IS_VOB_ROOT, 112, "", u"is-vob-root"},
      {XmlTag::NO_NS_FULLY_LABELED, 114, "", u"fully-labeled"},
      {XmlTag::NO_NS_NO_VERSIONS_TO_LABEL, 118, "", u"no-versions-to-label"},
      {XmlTag::NO_NS_STATUS, 1098, "", u"status"},
      {XmlTag::CTG_ACCESSIBLE_DATABASES, 226, "CTG:", u"accessible-databases"},
      {XmlTag::ZR_ALL_GROUPS, 227, "ZR:", u"all-groups"},
      {XmlTag::ZR_PERMISSION_READ_LIMITED, 278, "ZR:", u"permission_read_limited"},
      {XmlTag::ZR_VERSION_MISMATCH, 292, "ZR:", u"version-mismatch"},
      {XmlTag::TEAMPVT_DBID, 385, "TEAMPVT:", u"dbid"},
      {XmlTag::CTG_DBID, 386, "CTG:", u"dbid"},
      {XmlTag::CTG_OBJECT_EFFICIENT_ID, 574, "CTG:", u"object-efficient-id"},
      {XmlTag::TEAMPVT_OID, 582, "TEAMPVT:", u"oid"},
      {XmlTag::CTG_YESTERDAY, 754, "CTG:", u"yesterday"},
      {XmlTag::EVT_COMMENT, 756, "EVT:", u"comment"},
      {XmlTag::EVT_USER, 836, "EVT:", u"user"},
      {XmlTag::FRM_ASSOCIATED_CONTROL_NAME, 840, "FRM:", u"associatedControlName"},
      {XmlTag::FRM_IS_MULTI_LINE, 869, "FRM:", u"isMultiLine"},
      {XmlTag::FRM_Y, 902, "FRM:", u"y"},
      {XmlTag::FVT_STATETYPE, 916, "FVT:", u"statetype"},
      {XmlTag::MPN_BEHAVIOR_CHANGED_THIS_ACTION, 918, "MPN:", u"behavior-changed-this-action"},
      {XmlTag::MPT_XML, 973, "MPT:", u"xml"},
      {XmlTag::RES_WQ_DIRECTORY, 974, "RES:", u"wq-directory"},
      {XmlTag::CTG_REQUEST_FAILED_ERROR, 979, "CTG:", u"request-failed-error"},
      {XmlTag::RES_CONTEXT, 1005, "RES:", u"context"},
      {XmlTag::RES_ZR_DBSET, 1010, "RES:", u"zr-dbset"},
      {XmlTag::RES_ZR_RECORD, 1017, "RES:", u"zr-record"},
      {XmlTag::RES_ZR_USERDB, 1023, "RES:", u"zr-userdb"},
      {XmlTag::RES_VOB, 1027, "RES:", u"vob"},
      {XmlTag::TEAM_ACCESS_RIGHTS, 1028, "TEAM:", u"access-rights"},
      {XmlTag::TEAM_ALL_PUBLIC_PROPERTY_NAMES, 1032, "TEAM:", u"all-public-property-names"},
      {XmlTag::TEAM_HREF, 1069, "TEAM:", u"href"},
      {XmlTag::TEAM_CONTEXT, 1096, "TEAM:", u"context"},
      {XmlTag::TEAMPVT_SUPPORTED_LIVE_PROPERTY_SET, 1103, "TEAMPVT:", u"supported-live-property-set"},
      {XmlTag::VENDOR_NORVEX, 1125, "VENDOR:", u"NORVEX"},
      {XmlTag::VENDOR_SQL_SERVER, 1129, "VENDOR:", u"SQL_SERVER"},
      {XmlTag::ZR_IS_REPORTING_ENABLED, 1133, "ZR:", u"is-reporting-enabled"},
      {XmlTag::WQ_EXTENDED_NAMING_SYMBOL, 1142, "WQ:", u"extended-naming-symbol"},
      {XmlTag::TEAM_SSO, 1148, "TEAM:", u"sso"},
      {XmlTag::RES_WQ_BRANCH, 1149, "RES:", u"wq-branch"},
      {XmlTag::CTG_NEEDS_MERGE_FROM_LATEST, 1152, "CTG:", u"needs-merge-from-latest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(c.constant, c.id);
    // The lookup uses the written number and not the constant, so the table entry is checked
    // independently of the enumeration.
    const XmlTag& tag = XmlTag::lookup(static_cast<XmlTag::Id>(c.id));
    EXPECT_EQ(abbreviation_of(tag), c.abbreviation);
    EXPECT_EQ(tag.simple_name(), UString(c.name));
    // The way back from abbreviation to namespace to tag exists only for tags that have a
    // namespace.
    if (*c.abbreviation != '\0') {
      XmlTag::NsId ns = XmlTag::ns_lookup_abbreviation(UString(c.abbreviation, "UTF-8"));
      EXPECT_EQ(&XmlTag::lookup(ns, UString(c.name)), &tag);
    }
  }
}

TEST(XmlTagVocabulary, RunTimeOnlyNamespacesHaveNoStaticTags) {
  // Every name of these namespaces is interned at run time, even one that a static tag holds elsewhere.
  for (XmlTag::NsId ns : {XmlTag::NS_ATR, XmlTag::NS_FLD, XmlTag::NS_GROUP_ACCESS, XmlTag::NS_NAMEDVAL,
                          XmlTag::NS_PREF, XmlTag::NS_USER_ACCESS}) {
    SCOPED_TRACE(ns);
    // The name href is static under TEAM:, so a lookup that ignored the namespace would return
    // that predefined tag here.
    const XmlTag& tag = XmlTag::lookup(ns, UString(u"href"));
    EXPECT_FALSE(tag.is_predefined());
    EXPECT_EQ(tag.ns_id(), ns);
  }
}

}  // namespace
