#include "platform/vcstore/base/i18n.h"

#include "platform/nativecs/native_charset.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

struct i18n_charset_s {
  int code;
};

namespace {

const i18n_charset_s kSets[] = {{I18N_CHARSET_NATIVE}, {I18N_CHARSET_UTF8}, {I18N_CHARSET_UTF16}};

constexpr size_t kMaxInput = size_t{1} << 30;

std::string name_of(i18n_charset_t set) {
  switch (set ? set->code : -1) {
    case I18N_CHARSET_NATIVE: return duvirad_native_charset();
    case I18N_CHARSET_UTF8: return "UTF-8";
    case I18N_CHARSET_UTF16: return "UTF16_PlatformEndian";
    default: return std::string();
  }
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A converter that stops at the first byte or character it cannot convert.
Converter open_stopping(const std::string& name) {
  if (name.empty()) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  Converter c(ucnv_open(name.c_str(), &status));
  if (U_FAILURE(status)) return nullptr;
  ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  return U_FAILURE(status) ? nullptr : std::move(c);
}

int error_of(UErrorCode status) {
  if (status == U_TRUNCATED_CHAR_FOUND) return I18N_ERR_TRUNCATED;
  if (status == U_MEMORY_ALLOCATION_ERROR) return I18N_ERR_NO_MEMORY;
  return I18N_ERR_BAD_INPUT;
}

// The offset of the input byte that unit `index` of the input's conversion to UTF-16 came from (the input
// converted once more, this time keeping where each unit came from); `length` when it cannot be told.
size_t origin_of(UConverter* source, const char* input, size_t length, size_t index) {
  const size_t unit_room = 2 * length + 2;
  std::unique_ptr<UChar[]> units(new (std::nothrow) UChar[unit_room]);
  std::unique_ptr<int32_t[]> origin(new (std::nothrow) int32_t[unit_room]);
  if (!units || !origin) return length;
  ucnv_resetToUnicode(source);
  UErrorCode status = U_ZERO_ERROR;
  const char* src = input ? input : "";
  UChar* dst = units.get();
  ucnv_toUnicode(source, &dst, units.get() + unit_room, &src, src + length, origin.get(), true, &status);
  const size_t count = static_cast<size_t>(dst - units.get());
  return U_SUCCESS(status) && index < count ? static_cast<size_t>(origin[index]) : length;
}

}  // namespace

extern "C" {

i18n_charset_t i18n_charset_open_special(int code) { return code >= 0 && code <= 2 ? &kSets[code] : nullptr; }

const char* i18n_charset_get_name(i18n_charset_t charset) {
  thread_local std::string name;
  name = name_of(charset);
  if (!name.empty()) {
    UErrorCode status = U_ZERO_ERROR;
    Converter c(ucnv_open(name.c_str(), &status));
    if (c && U_SUCCESS(status)) {
      const char* canonical = ucnv_getName(c.get(), &status);
      if (canonical && U_SUCCESS(status)) name = canonical;
    }
  }
  return name.c_str();
}

int i18n_iconv_easy_ex(i18n_charset_t from, const char* input, size_t length, size_t* error_offset,
                       i18n_charset_t to, char** output, size_t* output_length) {
  if (error_offset) *error_offset = 0;
  if (output) *output = nullptr;
  if (output_length) *output_length = 0;
  if (!output || (!input && length)) return I18N_ERR_NO_CONVERTER;
  if (length > kMaxInput) return I18N_ERR_NO_MEMORY;
  Converter source = open_stopping(name_of(from));
  Converter target = open_stopping(name_of(to));
  if (!source || !target) return I18N_ERR_NO_CONVERTER;

  // Step 1: bytes to UTF-16. The buffer is left uninitialised and only the part written is ever touched: a
  // large text costs about the size of its units and its result, not the most a text of its length could
  // need. Where each unit came from is asked only when step 2 fails.
  const size_t unit_room = 2 * length + 2;
  std::unique_ptr<UChar[]> units(new (std::nothrow) UChar[unit_room]);
  if (!units) return I18N_ERR_NO_MEMORY;
  UErrorCode status = U_ZERO_ERROR;
  const char* src = input ? input : "";
  const char* src_end = src + length;
  UChar* dst = units.get();
  ucnv_toUnicode(source.get(), &dst, units.get() + unit_room, &src, src_end, nullptr, true, &status);
  if (U_FAILURE(status)) {
    char bad[32];
    int8_t bad_length = sizeof bad;
    UErrorCode ignored = U_ZERO_ERROR;
    ucnv_getInvalidChars(source.get(), bad, &bad_length, &ignored);
    size_t consumed = static_cast<size_t>(src - (input ? input : ""));
    if (error_offset)
      *error_offset = status == U_TRUNCATED_CHAR_FOUND ? length - static_cast<size_t>(bad_length)
                                                       : consumed - static_cast<size_t>(bad_length);
    return error_of(status);
  }
  size_t unit_count = static_cast<size_t>(dst - units.get());

  // Step 2: UTF-16 to the target; a unit the target cannot hold is traced back to its input byte.
  size_t capacity = UCNV_GET_MAX_BYTES_FOR_STRING(unit_count, ucnv_getMaxCharSize(target.get())) + 2;
  char* out = static_cast<char*>(std::malloc(capacity));
  if (!out) return I18N_ERR_NO_MEMORY;
  const UChar* usrc = units.get();
  char* odst = out;
  ucnv_fromUnicode(target.get(), &odst, out + capacity - 2, &usrc, units.get() + unit_count, nullptr, true,
                   &status);
  if (U_FAILURE(status)) {
    std::free(out);
    UChar bad[8];
    int8_t bad_length = 8;
    UErrorCode ignored = U_ZERO_ERROR;
    ucnv_getInvalidUChars(target.get(), bad, &bad_length, &ignored);
    size_t index = static_cast<size_t>(usrc - units.get()) - static_cast<size_t>(bad_length);
    if (error_offset)
      *error_offset = index < unit_count ? origin_of(source.get(), input, length, index) : length;
    return status == U_MEMORY_ALLOCATION_ERROR ? I18N_ERR_NO_MEMORY : I18N_ERR_UNMAPPABLE;
  }
  size_t produced = static_cast<size_t>(odst - out);
  out[produced] = '\0';
  out[produced + 1] = '\0';
  *output = out;
  if (output_length) *output_length = produced;
  return 0;
}

char* i18n_iconv_easy(i18n_charset_t from, const char* input, size_t length, i18n_charset_t to, int flags,
                      size_t* output_length) {
  (void)flags;
  char* out = nullptr;
  size_t offset = 0;
  if (i18n_iconv_easy_ex(from, input, length, &offset, to, &out, output_length) != 0) return nullptr;
  return out;
}

void i18n_iconv_free(char* buffer) { std::free(buffer); }

}  // extern "C"
