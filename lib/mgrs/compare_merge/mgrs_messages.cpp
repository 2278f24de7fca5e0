/*
 * Turns a catalogue and an index into a printf text and writes it, with the caller's arguments, to
 * standard error. The lookup is kept apart from the printing, so an unknown message ends as a null
 * text and prints nothing.
 */
#include "lib/mgrs/compare_merge/mgrs_messages.h"

#include <cstdarg>
#include <cstdio>

#include "lib/mgrs/compare_merge/ddiff_catalogue.h"
#include "lib/mgrs/compare_merge/ks_codeset_catalogue.h"
#include "lib/mgrs/text_file_delta/vexdel_catalogue.h"

namespace {

// Both ends of the range are checked per catalogue: "ks_codeset" has 11 texts, so index 10 is
// answered and -1 or 11 gives null.
const char* catalogue_text(mgrs_catalogue catalogue, int index) {
  switch (catalogue) {
    case MGRS_CATALOGUE_VEXDEL:
      return index >= 0 && index < vexdel_catalogue_count ? vexdel_catalogue_texts[index] : nullptr;
    case MGRS_CATALOGUE_DDIFF:
      return index >= 0 && index < ddiff_catalogue_count ? ddiff_catalogue_texts[index] : nullptr;
    case MGRS_CATALOGUE_KS_CODESET:
      return index >= 0 && index < ks_codeset_catalogue_count ? ks_codeset_catalogue_texts[index] : nullptr;
  }
  return nullptr;
}

}  // namespace

// The arguments must match the chosen text's conversions in number and type, as the compiler
// cannot check them through a run-time index.
void mgrs_report(int level, mgrs_catalogue catalogue, int index, ...) {
  (void)level;
  const char* text = catalogue_text(catalogue, index);
  if (text == nullptr) return;
  va_list ap;
  va_start(ap, index);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  vfprintf(stderr, text, ap);
#pragma GCC diagnostic pop
  va_end(ap);
}

void mgrs_trace(const char* format, ...) { (void)format; }

bool mgrs_tracing(mgrs_catalogue catalogue, int verbosity, int trace_level) {
  (void)catalogue;
  (void)verbosity;
  (void)trace_level;
  return false;
}
