// The header lines a file-system object description adds to a part, read back from the part as written.
#include "applets/webcm/wqweb/lib/rpcs/copyarea/wqw_fso_description.h"

#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "platform/vcstore/view/sum_view.h"

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The lines after Content-ID, Content-Type and Content-Length of the part as written.
Headers marshalled(const WQW_FsoDescription& d, bool with_replication) {
  // Goes through the written form of the part, so the test sees names, values and order as a
  // receiver would.
  WQW_ResultPart part("Fso");
  d.marshal(part, with_replication);
  std::ostringstream out;
  out << part;
  std::istringstream lines(out.str());
  Headers headers;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The empty line ends the headers; what follows belongs to the body.
    if (line.empty()) break;
    // Splits at the first separator only, so a value may itself contain one. An empty value works
    // too: in "FrozenVersion: " the colon is at 13 and the length is 15, so substr(15) gives an
    // empty string.
    const size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
  }
  // Counts on the part writing its own three headers ahead of those from marshal; a further one
  // there would shift every expected list.
  return Headers(headers.begin() + 3, headers.end());
}

std::string text_of(const SUM_Oid& oid) {
  SUM_String text;
  oid.string(text);
  return text.string();
}

// Taken from the library, so the expectations do not depend on how a null id is spelled.
const std::string k_null_oid = text_of(SUM_Oid());

TEST(WqwFsoDescription, AFreshDescriptionSendsZerosNullIdsAndEmptyTexts) {
  const Headers expected = {{"Isdir", "0"},          {"FrozenVersionOid", k_null_oid},
                            {"FrozenVersion", ""},   {"UnfrozenVersionOid", k_null_oid},
                            {"UnfrozenVersion", ""}, {"ConfigSpecRule", ""},
                            {"Mtime", "0"},          {"Size", "0"}};
  EXPECT_EQ(marshalled(WQW_FsoDescription(), false), expected);
  EXPECT_EQ(marshalled(WQW_FsoDescription(), true), expected) << "only a repository says Replicated";
}

TEST(WqwFsoDescription, LinksCheckoutsAndRepositoriesAddTheirLines) {
  const unsigned char frozen[16] = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0, 1, 2, 3, 4, 5, 6, 7, 8};
  char version[] = "/trunk/3";
  char rule[] = "select * latest /trunk";
  char link[] = "hello.c";
  char empty[] = "";
  WQW_FsoDescription::Checkout checkout{};
  // Root and Public differ, so swapping them would show. Replicated is set in both repository
  // cases, so its absence in the first comes from the argument alone.
  WQW_FsoDescription::VobInfo vob{1, 0, 1};
  struct Case {
    const char* what;
    bool with_replication;
    std::function<void(WQW_FsoDescription&)> fill;
    Headers tail;  // after Size
  };
  const Case cases[] = {
      {"a link", false, [&](WQW_FsoDescription& d) { d.slink_text = link; }, {{"SlinkText", "hello.c"}}},
      {"the listings' empty text is no link",
       false,
       [&](WQW_FsoDescription& d) { d.slink_text = empty; },
       {}},
      {"a reserved checkout",
       false,
       [&](WQW_FsoDescription& d) {
         // Set when the case runs, not when the table is built: both checkout cases share this one
         // record through the captured reference, and each must put in its own value first.
         checkout.reserved = 1;
         d.checkout = &checkout;
       },
       {{"CheckedOut", "1"}, {"Reserved", "1"}}},
      {"an unreserved checkout",
       false,
       [&](WQW_FsoDescription& d) {
         checkout.reserved = 0;
         d.checkout = &checkout;
       },
       {{"CheckedOut", "1"}, {"Reserved", "0"}}},
      {"a repository",
       false,
       [&](WQW_FsoDescription& d) { d.vob_info = &vob; },
       {{"Vob", "1"}, {"Root", "1"}, {"Public", "0"}}},
      {"a repository, replication asked",
       true,
       [&](WQW_FsoDescription& d) { d.vob_info = &vob; },
       {{"Vob", "1"}, {"Root", "1"}, {"Public", "0"}, {"Replicated", "1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WQW_FsoDescription d;
    d.is_dir = true;
    // Only the frozen id is set; the unfrozen one stays null, so a mix-up of the two would fail
    // the comparison.
    d.frozen_version_oid = SUM_Oid(frozen);
    d.frozen_version = version;
    d.unfrozen_version = version;
    d.config_spec_rule = rule;
    // Larger than 4294967295, so a size cut to 32 bits would be noticed. The time of -1 below
    // checks in the same way that the sign survives.
    d.size = 5000000000LL;
    d.mtime = -1;
    // No expected line carries 77, which pins down that this time is not sent.
    d.time2 = 77;
    c.fill(d);
    Headers expected = {{"Isdir", "1"},
                        {"FrozenVersionOid", text_of(SUM_Oid(frozen))},
                        {"FrozenVersion", "/trunk/3"},
                        {"UnfrozenVersionOid", k_null_oid},
                        {"UnfrozenVersion", "/trunk/3"},
                        {"ConfigSpecRule", "select * latest /trunk"},
                        {"Mtime", "-1"},
                        {"Size", "5000000000"}};
    // The vectors are compared whole, so an extra, missing or reordered line fails. That is what
    // gives the case with an empty tail its meaning: no SlinkText line may appear.
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(marshalled(d, c.with_replication), expected);
  }
}

}  // namespace
