// What the installation says about the product it belongs to: builds, versions and the company.
#ifndef ZRSTORE_ZR_PRODUCT_INFO_H
#define ZRSTORE_ZR_PRODUCT_INFO_H

#include "platform/zrobjmodel/zr_object.h"

#include <map>
#include <string>

// Read-only after construction: the getters look their name up in the map each time. A name that
// is absent reads as empty text, so callers cannot tell it from a value that is stored empty.
class ZRProductInfo : public ZRObject {
 public:
  // Values by the names of the installation fixture ("build-number", "obj-model-version-major", ...).
  explicit ZRProductInfo(std::map<std::u16string, std::u16string> values) : values_(std::move(values)) {}

  std::u16string GetBuildNumber() const { return value(u"build-number"); }
  std::u16string GetCompanyEmailAddress() const { return value(u"company-email-address"); }
  std::u16string GetCompanyFullName() const { return value(u"company-full-name"); }
  std::u16string GetCompanyName() const { return value(u"company-name"); }
  std::u16string GetCompanyWebAddress() const { return value(u"company-web-address"); }
  std::u16string GetDefaultDbSetName() const { return value(u"default-dbset-name"); }
  std::u16string GetFullProductVersion() const { return value(u"full-product-version"); }
  // 0 when the value is not a decimal number.
  int GetObjectModelVersionMajor() const { return number(u"obj-model-version-major"); }
  // Reads 0 for a missing or non-decimal value as well, so 0 does not prove that a minor version
  // of 0 was stored.
  int GetObjectModelVersionMinor() const { return number(u"obj-model-version-minor"); }
  std::u16string GetPatchVersion() const { return value(u"patch-version"); }
  std::u16string GetProductVersion() const { return value(u"product-version"); }
  std::u16string GetStageLabel() const { return value(u"stage-label"); }

 private:
  std::u16string value(const std::u16string& name) const {
    auto found = values_.find(name);
    return found == values_.end() ? std::u16string() : found->second;
  }
  // Accepts digits alone: "12" gives 12, while "7.1" or "-3" gives 0 as a whole and not the part
  // that could be read. Empty text skips the loop and also gives 0.
  int number(const std::u16string& name) const {
    const std::u16string text = value(name);
    long long n = 0;
    for (char16_t c : text) {
      // The size test runs before the multiplication, so n never exceeds 1000000009 and the final
      // cast to int cannot overflow. "1000000010" gives 0, because n is already 100000001 when the
      // last digit is reached.
      if (c < u'0' || c > u'9' || n > 100000000) return 0;
      n = n * 10 + (c - u'0');
    }
    return static_cast<int>(n);
  }

  std::map<std::u16string, std::u16string> values_;
};

#endif  // ZRSTORE_ZR_PRODUCT_INFO_H
