/*
 * Converts in two passes through UTF-16: the first decodes the client's bytes and notes the source
 * byte offset of every unit, the second encodes the units into the native set. Both converters
 * stop at the first character they cannot handle, and that position is translated back into an
 * offset in the input. The second pass also runs after a failed first one, over the units decoded
 * so far, so the caller still gets the text before the failure.
 */
#include "applets/webcm/wqweb/lib/cgi_charset.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <memory>
#include <vector>

#include "platform/nativecs/native_charset.h"

namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// ICU converters substitute a replacement character by default; the two STOP callbacks turn that
// into an error. One check after both calls is enough, because ICU functions do nothing when
// handed an error code that already holds a failure.
Converter open_stopping(const char* name) {
  UErrorCode err = U_ZERO_ERROR;
  Converter c(ucnv_open(name, &err));
  if (U_FAILURE(err)) return nullptr;
  ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  return U_FAILURE(err) ? nullptr : std::move(c);
}

}  // namespace

// `input` must not point into `output`, which is cleared before the input is read. When either
// converter cannot be opened, the answer is false with empty text and offset 0.
bool cgi_to_native(const char* from, const char* input, size_t length, std::string& output,
                   size_t& error_offset) {
  output.clear();
  error_offset = 0;
  // ICU would take a null name as the platform's default converter, hence the explicit UTF-8.
  Converter source = open_stopping(from != nullptr ? from : "UTF-8");
  Converter native = open_stopping(duvirad_native_charset().c_str());
  if (!source || !native) return false;

  // To UTF-16, remembering for each unit the offset of the byte it came from.
  std::vector<UChar> wide(length + 1);
  std::vector<int32_t> offsets(length + 1);
  UErrorCode err = U_ZERO_ERROR;
  UChar* target = wide.data();
  const char* src = input;
  ucnv_toUnicode(source.get(), &target, wide.data() + wide.size(), &src, input + length, offsets.data(), true,
                 &err);
  size_t units = static_cast<size_t>(target - wide.data());
  bool ok = U_SUCCESS(err);
  size_t bad_unit = units;
  if (!ok) {
    char invalid[32];
    int8_t invalid_length = sizeof invalid;
    UErrorCode e2 = U_ZERO_ERROR;
    ucnv_getInvalidChars(source.get(), invalid, &invalid_length, &e2);
    // ICU has already read past the offending bytes when it stops, so their count is taken off
    // again. For the UTF-8 bytes 61 62 FF 63, `src` stands at 3, one byte is invalid, and the
    // offset is 2.
    error_offset = static_cast<size_t>(src - input) - (U_SUCCESS(e2) ? invalid_length : 0);
  }

  // To the native set; an unmappable character is found by its unit and named by the byte it came from.
  std::string out(units * 4 + 4, '\0');
  char* dst = &out[0];
  const UChar* from_unit = wide.data();
  UErrorCode err2 = U_ZERO_ERROR;
  ucnv_fromUnicode(native.get(), &dst, &out[0] + out.size(), &from_unit, wide.data() + units, nullptr, true,
                   &err2);
  if (U_FAILURE(err2)) {
    UChar invalid[8];
    int8_t invalid_length = 8;
    UErrorCode e3 = U_ZERO_ERROR;
    ucnv_getInvalidUChars(native.get(), invalid, &invalid_length, &e3);
    // The same step back, in units. For an "a" followed by a four-byte UTF-8 character the native
    // set lacks, the offsets are 0, 1, 1; the encoder stops at unit 3 with two invalid units, so
    // `bad_unit` is 1 and the byte offset 1.
    bad_unit = static_cast<size_t>(from_unit - wide.data()) - (U_SUCCESS(e3) ? invalid_length : 0);
    // Overwriting an offset from the first pass is right: this failure lies in units decoded
    // before that one, so it comes earlier in the input.
    error_offset = bad_unit < units ? static_cast<size_t>(offsets[bad_unit]) : length;
    ok = false;
  }
  out.resize(static_cast<size_t>(dst - out.data()));
  output = std::move(out);
  return ok;
}
