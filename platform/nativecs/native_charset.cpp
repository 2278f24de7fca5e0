#include "platform/nativecs/native_charset.h"

#include <unicode/ucnv.h>

#include <cstdlib>

#include "platform/envsettings/env_setting.h"

namespace {

std::string unknown_charset(const char* value) {
  return duvirad_converter_name(value).empty()
             ? std::string("names no character set ICU knows (\"") + value + "\")"
             : std::string();
}

const envsettings::CheckedSetting kNativeCharset("DUVIRAD_NATIVE_CHARSET", unknown_charset);

}  // namespace

std::string duvirad_native_charset() {
  const char* name = std::getenv("DUVIRAD_NATIVE_CHARSET");
  return name && *name ? name : "UTF-8";
}

std::string duvirad_converter_name(const std::string& name) {
  // Opened rather than looked up among the aliases: ICU also opens names it lists nowhere (options after a
  // comma, algorithmic sets), and the conversions open the set so.
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(name.c_str(), &status);
  if (converter == nullptr || U_FAILURE(status)) return std::string();
  const char* own = ucnv_getName(converter, &status);
  std::string resolved = U_SUCCESS(status) && own != nullptr ? own : "";
  ucnv_close(converter);
  return resolved;
}

bool duvirad_native_charset_is(const char* name) {
  const std::string native = duvirad_converter_name(duvirad_native_charset());
  return !native.empty() && native == duvirad_converter_name(name);
}
