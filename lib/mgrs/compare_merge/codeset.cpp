/*
 * Guesses the codeset of Japanese text from its bytes and converts between EUC-JP and Shift JIS
 * with ICU. Detection has two steps: one pass over the bytes gathers evidence for each codeset,
 * then an ordered list of rules picks the winner. Conversion uses a pair of ICU converters that
 * the caller creates once, may reuse for many texts and must free. Those converters carry state
 * from call to call, so two threads must not use one pair at the same time.
 */
#include "lib/mgrs/compare_merge/codeset.h"

#include <unicode/ucnv.h>
#include <new>

#include "lib/mgrs/compare_merge/ks_codeset_catalogue.h"
#include "platform/nativecs/native_charset.h"

// Owns both ICU converters; either is null when it could not be opened.
struct codeset_converter {
  UConverter* euc_jp = nullptr;
  UConverter* shift_jis = nullptr;
};

namespace {

constexpr const char* euc_jp_name = "EUC-JP";
constexpr const char* shift_jis_name = "windows-31j";

bool tracing() { return imsg_get_desired_verbosity() > 1 && imsg_should_trace(ks_codeset_catalogue_name, 2); }

// Opens one side; a failure is reported with ICU's error code and leaves that side missing. Both callbacks
// stop at the first unmappable or malformed byte so that a failed line is left as it was, never half
// substituted.
UConverter* open_side(const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(name, &status);
  if (U_SUCCESS(status)) {
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  }
  if (U_FAILURE(status)) {
    // ucnv_open gives null on failure, so a converter that exists here opened well but refused a
    // callback and still has to be closed.
    if (converter != nullptr) ucnv_close(converter);
    imsg_print(IMSG_KIND_ERROR, &ks_codeset_catalogue, KS_CODESET_MSG_CREATE_FAILED,
               static_cast<unsigned int>(status));
    return nullptr;
  }
  return converter;
}

// The totals count characters or sequences rather than bytes, and one pair can raise two of them.
// definite is a flag, set to 1 and never added up.
struct detect_counts {
  int ascii = 0;
  int sjis = 0;       // S
  int half_sjis = 0;  // H
  int euc = 0;        // E
  int iso2022 = 0;    // J
  int definite = 0;   // D
};

bool in(unsigned c, unsigned low, unsigned high) { return c >= low && c <= high; }

detect_counts count_bytes(const unsigned char* t, std::size_t length) {
  detect_counts k;
  std::size_t i = 0;
  // Reads past the end as 0, so looking ahead needs no bounds check and a lone last byte matches
  // no two-byte range.
  auto at = [&](std::size_t p) -> unsigned { return p < length ? t[p] : 0u; };
  while (i < length) {
    unsigned c = t[i];
    unsigned n = at(i + 1);
    if (c == 0x1B) {
      // Only ESC $ opens a two-byte run; after any other escape just the ESC byte is skipped.
      if (n != 0x24) {
        i += 1;
        continue;
      }
      unsigned final_byte = at(i + 2);
      if (final_byte == 0x40 || final_byte == 0x42 || final_byte == 0x4B) ++k.iso2022;
      // Skips the escaped text: up to and including the next escape, then the two bytes after it.
      std::size_t p = i + 3;
      while (p < length && t[p] != 0x1B) ++p;
      // For ESC $ B, text, ESC ( B the scan resumes after the last B: the run adds one to iso2022
      // and none of its bytes to ascii. A run that is never closed ends the scan.
      i = p < length ? p + 3 : length;
      continue;
    }
    if (c <= 0x7E) {
      ++k.ascii;
      i += 1;
    } else if (c == 0x8E) {
      // Must come before the Shift JIS lead range, which also contains 0x8E. In EUC-JP this byte
      // introduces a half-width katakana, so a fitting second byte settles the matter.
      ++k.euc;
      if (in(n, 0xA1, 0xDF)) {
        k.definite = 1;
        i += 2;
      } else {
        i += 1;
      }
    } else if (in(c, 0x81, 0x9F) || in(c, 0xE0, 0xEF)) {
      if (in(n, 0x40, 0xFC)) {
        ++k.sjis;
        i += 2;
      } else {
        i += 1;
      }
    } else if (in(c, 0xF0, 0xFD) && in(n, 0xE0, 0xFD)) {
      // Tested ahead of the general EUC range at the end, which would take the same pair without
      // setting definite.
      k.definite = 1;
      ++k.euc;
      i += 2;
    } else if (in(c, 0xA1, 0xDF) && in(n, 0xA1, 0xDF)) {
      // Ambiguous: B1 B2 is two half-width katakana in Shift JIS or one character in EUC-JP, so
      // both totals rise by one.
      ++k.half_sjis;
      ++k.euc;
      i += 2;
    } else if (in(c, 0xA1, 0xDF) && (n == 0x00 || n == 0x0A || n == 0x0D || n == 0x20)) {
      // A katakana byte left alone before a line end, a space or the end of the text, where at()
      // gives 0, speaks for Shift JIS only.
      ++k.half_sjis;
      i += 2;
    } else if (in(c, 0xA1, 0xFE) && in(n, 0xA1, 0xFE)) {
      ++k.euc;
      i += 2;
    } else {
      i += 1;
    }
  }
  return k;
}

struct decision {
  int codeset;
  const char* trace;
};

// The first rule that matches wins, so their order matters. Example: B1 B2 B3 0A gives H = 2 (the
// pair, then B3 before the newline) and E = 1, with S and J at 0; the rules down to case 0 fail
// and case 5 picks Shift JIS. Without B3, H and E tie at 1 and case 5 picks EUC-JP.
decision decide(const detect_counts& k) {
  const int S = k.sjis, E = k.euc, J = k.iso2022, H = k.half_sjis;
  if (S > 0 && E == 0 && J == 0) return {CODESET_SHIFT_JIS, "Detected SJIS, case 1\n\n"};
  if (k.definite && S <= E) return {CODESET_EUC_JP, "Detected EUCJP, case 2\n\n"};
  if (H > 0 && S > 0) return {CODESET_SHIFT_JIS, "Detected SJIS, case 3\n\n"};
  // ASCII is chosen because nothing else was found, not from the ascii total, so empty text is
  // ASCII as well.
  if (S == 0 && J == 0 && E == 0 && H == 0) return {CODESET_ASCII, "Detected ASCII, case 0\n\n"};
  if (S == 0 && J == 0) return {H > E ? CODESET_SHIFT_JIS : CODESET_EUC_JP, "Detected Mixed, case 5\n\n"};
  if (J > 0 && E == 0 && S == 0) return {CODESET_ISO_2022_JP, "Detected ISO_2022_JP, case 6\n\n"};
  if (S > E && S > J) return {CODESET_SHIFT_JIS, "Detected SJIS, case 9\n\n"};
  if (E > S && E > J) return {CODESET_EUC_JP, "Detected EUCJP, case 10\n\n"};
  if (J > E && J > S) return {CODESET_ISO_2022_JP, "Detected ISO_2022_JP, case 11\n\n"};
  // Reached on ties, such as S = 1 and E = 1 with no definite EUC sequence and H at 0.
  return {CODESET_UNKNOWN, "Default NOCODEST, case 12\n\n"};
}

}  // namespace

int codeset_locale() {
  if (duvirad_native_charset_is("Shift_JIS")) return CODESET_SHIFT_JIS;
  if (duvirad_native_charset_is("ISO-8859-1") || duvirad_native_charset_is("windows-1252"))
    return CODESET_ASCII;
  return CODESET_UNKNOWN;
}

int codeset_detect(const char* text, std::size_t length) {
  detect_counts k = count_bytes(reinterpret_cast<const unsigned char*>(text), length);
  decision d = decide(k);
  if (tracing()) {
    imsg_print(IMSG_KIND_TRACE,
               "Result: ASCII = %d, SJIS = %d, half_SJIS = %d, EUCJP = %d, EUCJP0212 = %d, ISO2022JP = %d, "
               "definite_EUCJP = %d\n\n",
               IMSG_NO_CATALOGUE, k.ascii, k.sjis, k.half_sjis, k.euc, 0, k.iso2022, k.definite);
    imsg_print(IMSG_KIND_TRACE, d.trace, IMSG_NO_CATALOGUE);
  }
  return d.codeset;
}

// Returns null only when memory runs out. A side that fails to open is reported but still gives an
// object, so callers need codeset_converter_ready() to learn whether it can be used.
codeset_converter* codeset_converter_create() {
  codeset_converter* converter = new (std::nothrow) codeset_converter;
  if (converter == nullptr) return nullptr;
  converter->euc_jp = open_side(euc_jp_name);
  converter->shift_jis = open_side(shift_jis_name);
  return converter;
}

void codeset_converter_free(codeset_converter* converter) {
  if (converter == nullptr) return;
  if (converter->euc_jp != nullptr) ucnv_close(converter->euc_jp);
  if (converter->shift_jis != nullptr) ucnv_close(converter->shift_jis);
  delete converter;
}

bool codeset_converter_ready(const codeset_converter* converter, int source_codeset) {
  return converter != nullptr && converter->euc_jp != nullptr && converter->shift_jis != nullptr &&
         (source_codeset == CODESET_EUC_JP || source_codeset == CODESET_SHIFT_JIS);
}

int codeset_convert(codeset_converter* converter, int source_codeset, int destination_codeset,
                    const char* text, std::size_t length, char* destination, std::size_t capacity,
                    std::size_t* written) {
  (void)destination_codeset;
  *written = 0;
  if (converter == nullptr) {
    imsg_print(IMSG_KIND_ERROR, &ks_codeset_catalogue, KS_CODESET_MSG_NO_CONVERTER);
    return CODESET_FAILED;
  }
  // The source alone fixes the direction, and any value other than CODESET_EUC_JP is taken as
  // Shift JIS; codeset_converter_ready() is what rules out other codesets.
  UConverter* from = source_codeset == CODESET_EUC_JP ? converter->euc_jp : converter->shift_jis;
  UConverter* to = source_codeset == CODESET_EUC_JP ? converter->shift_jis : converter->euc_jp;
  if (from == nullptr || to == nullptr) {
    imsg_print(IMSG_KIND_ERROR, &ks_codeset_catalogue, KS_CODESET_MSG_NO_CONVERTER);
    return CODESET_FAILED;
  }
  char* target = destination;
  const char* source = text;
  UErrorCode status = U_ZERO_ERROR;
  // The first true resets both converters, so nothing left by an earlier failed call leaks into
  // this text. The second marks the input as complete, which ICU requires when no pivot buffer is
  // given, and makes a character cut off at the end an error.
  ucnv_convertEx(to, from, &target, destination + capacity, &source, text + length, nullptr, nullptr, nullptr,
                 nullptr, true, true, &status);
  *written = static_cast<std::size_t>(target - destination);
  if (tracing())
    imsg_print(IMSG_KIND_TRACE, "converted bytes = %d\n\n", IMSG_NO_CATALOGUE, static_cast<int>(*written));
  if (U_SUCCESS(status)) return CODESET_DONE;
  // No message here: the caller can call again with the whole text and a larger buffer. *written
  // then holds the bytes that did fit.
  if (status == U_BUFFER_OVERFLOW_ERROR) return CODESET_TOO_SMALL;
  // These three mean the text itself is at fault: unmappable, malformed or cut short. Other
  // failures are reported with ICU's code.
  if (status == U_INVALID_CHAR_FOUND || status == U_ILLEGAL_CHAR_FOUND || status == U_TRUNCATED_CHAR_FOUND) {
    imsg_print(IMSG_KIND_ERROR, &ks_codeset_catalogue, KS_CODESET_MSG_FAILED_E_FAIL);
  } else {
    imsg_print(IMSG_KIND_ERROR, &ks_codeset_catalogue, KS_CODESET_MSG_FAILED_WITH_CODE,
               static_cast<long long>(status));
  }
  return CODESET_FAILED;
}
