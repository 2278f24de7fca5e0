
#include <string>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/props/wqw_resource.h"
#include "applets/webcm/wqweb/lib/wqweb_test_support.h"
#include "platform/vcstore/base/sum_imsg_redirector.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/xml_element.h"

namespace {

// The 19 types by name, the view and repository types being the process's own; any other name is none,
// with "wqw_prop" message 1.
TEST(WqwResourceType, TheTableHoldsTheNineteenTypes) {
  wqweb_test::ScratchHome home;
  const char* const names[] = {"folder",   "component", "replica", "brtype", "attype",  "hltype",   "trtype",
                               "activity", "lbtype",    "hlink",   "branch", "project", "baseline", "stream",
                               "eltype",   "element",   "version", "vob",    "view"};
  for (const char* name : names) {
    const WQW_ResourceType* type = WQW_ResourceType::find(name);
    ASSERT_NE(type, nullptr) << name;
    EXPECT_EQ(type->name(), SUM_String(name));
  }
  EXPECT_EQ(WQW_ResourceType::find("vob"), WQW_ResourceType::vob_type());
  EXPECT_EQ(WQW_ResourceType::find("view"), WQW_ResourceType::view_type());
  EXPECT_STREQ(WQW_ResourceType::view_prefix(), "viewuuid:");
  EXPECT_STREQ(WQW_ResourceType::vob_prefix(), "vobuuid");
  for (const char* other : {"timeline", "View", "", "viewuuid"}) {
    SUM_ImsgRedirector capture;
    EXPECT_EQ(WQW_ResourceType::find(other), nullptr) << other;
    EXPECT_EQ(std::string(capture.text()), "Unsupported resource type: \"" + std::string(other) + "\".\n");
  }
}

// An empty resource has no selector and no element; the element given stays as it was.
TEST(WqwResourceType, AnEmptyResourceIsAnInternalError) {
  wqweb_test::ScratchHome home;
  WQW_Resource empty;
  EXPECT_TRUE(empty.is_empty());
  SUM_String selector("kept");
  EXPECT_EQ(empty.to_selector(selector), TBS_ST_INVALID);
  XML_Element element("kept", "text");
  EXPECT_EQ(empty.to_xml(element), TBS_ST_INVALID);
  EXPECT_STREQ(element.name(), "kept");
  EXPECT_STREQ(element.text(), "text");
  // The selectors the view and repository types cannot read never reach the libraries.
  WQW_Resource out;
  for (const char* text : {"viewuuid:", "VIEWUUID:0a0b0c0d.01020304.0506.07:08:09:0a:0b:0c", "view:x"}) {
    EXPECT_EQ(WQW_ResourceType::view_type()->from_selector(text, out), TBS_ST_INVALID) << text;
  }
  for (const char* text : {"vobuuid:", "vobuuid:nonsense", "vob:\\sample", ""}) {
    EXPECT_EQ(WQW_ResourceType::vob_type()->from_selector(text, out), TBS_ST_INVALID) << text;
  }
  EXPECT_TRUE(out.is_empty());
}

}  // namespace
