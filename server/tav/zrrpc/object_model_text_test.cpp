#include "server/tav/zrrpc/object_model_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// om_assign gives what om_text gives, whatever the buffer held before, for any text a client may send:
// valid or invalid UTF-8, a lone surrogate, an embedded zero.
TEST(ObjectModelText, AssignGivesWhatOmTextGives) {
  struct Case {
    const char* what;
    std::string utf8;
  };
  const Case cases[] = {
      {"empty", ""},
      {"ASCII", "Severity"},
      {"longer than the buffer held", std::string(300, 'n')},
      {"accents and a non-BMP character", "Priorit\xC3\xA9 \xF0\x9F\x98\x80"},
      {"invalid bytes",
       "a\xFF"
       "b\xC0"},
      {"a lone surrogate", "x\xED\xA0\x80y"},
      {"an embedded zero", std::string("ab\0cd", 5)},
  };
  std::u16string buffer = u"previous contents of the buffer";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Kesh::UString text;
    text.utf8_assign(c.utf8.data(), static_cast<unsigned>(c.utf8.size()));
    ZrRpc::om_assign(buffer, text);
    EXPECT_EQ(buffer, ZrRpc::om_text(text));
  }
}

}  // namespace
