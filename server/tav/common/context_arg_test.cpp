/*
 * Drives the locale of a context argument through in-memory XDR streams in both directions. decode
 * feeds a wire image to a LocaleArgs and encode writes one back, so a case checks the decode
 * result, the locale then reported, and that a second object reads the written bytes to the same
 * locale.
 */
#include "server/tav/common/context_arg.h"

#include <gtest/gtest.h>
#include <string>

#include "lib/tavrpcsvc/xdr/xdr_mem.h"

namespace {

class LocaleArgs : public TavCommon::ContextArg {
 public:
  bool_t xdr(XDR* xdrs) override { return xdr_client_locale(xdrs); }
  bool_t xdr_operation(XDR*) override { return 1; }
};

std::string utf8(const Kesh::UString& text) { return text.utf8_str().std_str(); }

bool decode(LocaleArgs& args, const std::string& bytes) {
  // xdrmem_create takes a writable pointer, so the stream runs over a copy of the const bytes.
  std::string buffer = bytes;
  XDR xdrs;
  xdrmem_create(&xdrs, &buffer[0], static_cast<unsigned>(buffer.size()), XDR_DECODE);
  return args.xdr(&xdrs);
}

std::string encode(LocaleArgs& args) {
  char buffer[64];
  XDR xdrs;
  xdrmem_create(&xdrs, buffer, sizeof buffer, XDR_ENCODE);
  EXPECT_TRUE(args.xdr(&xdrs));
  return std::string(buffer, XDR_GETPOS(&xdrs));
}

TEST(ContextArg, LocaleIsTheDefaultUntilOneIsRead) {
  const std::string fr(
      "\0\0\0\x05"
      "fr_FR\0\0\0",
      12);
  const std::string en(
      "\0\0\0\x05"
      "en_US\0\0\0",
      12);
  struct Case {
    const char* what;
    std::string wire;
    bool decodes;
    const char* locale;
  };
  const Case cases[] = {
      {"read", fr, true, "fr_FR"},
      {"empty", std::string("\0\0\0\0", 4), true, ""},
      {"cut short", fr.substr(0, 7), false, "en_US"},
      {"count only", fr.substr(0, 4), false, "en_US"},
  };
  {
    LocaleArgs fresh;
    EXPECT_EQ(utf8(fresh.client_locale()), "en_US");
    // Encoding stores the default as the object's own locale, so the check after it covers the
    // stored text and the one before it the fallback.
    EXPECT_EQ(encode(fresh), en);
    EXPECT_EQ(utf8(fresh.client_locale()), "en_US");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LocaleArgs args;
    EXPECT_EQ(decode(args, c.wire), c.decodes);
    EXPECT_EQ(utf8(args.client_locale()), c.locale);
    std::string written = encode(args);
    LocaleArgs again;
    EXPECT_TRUE(decode(again, written));
    EXPECT_EQ(utf8(again.client_locale()), c.locale);
  }
}

}  // namespace
