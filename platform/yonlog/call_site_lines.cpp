#include "platform/yonlog/call_site_lines.h"

#include <cstdint>
#include <cstring>

#include <pthread.h>

#include "platform/yonlog/log_line.h"

namespace Log {

namespace {

// One call site. The pointers and line number are the key; `bytes` holds, one after the other, the label,
// the file and the text as given, each with its NUL, then the rest of the line (head, escaped text,
// location and line feed). Plain data, zero when a thread starts (see the per-thread data of log_line.cpp):
// a null severity marks a free entry.
struct Site {
  const char* severity;
  const std::string* logger;
  const char* label;
  const char* file;
  const char* text_given;  // the address the text was kept from
  int line;
  std::uint16_t file_at, text_at, rest_at;
  std::uint16_t rest_size, head_size, location_size;
  char bytes[320];

  bool is(const char* s, const std::string& lg, const char* lb, const char* f, int n) const {
    return severity == s && logger == &lg && label == lb && file == f && line == n &&
           std::strcmp(bytes, lb) == 0 && std::strcmp(bytes + file_at, f) == 0;
  }
  const char* text() const { return bytes + text_at; }
  const char* rest() const { return bytes + rest_at; }
  const char* location() const { return rest() + rest_size - location_size; }

  // Keeps the site with the line `rest` (`head_n` bytes of head, `location_n` of location at its end)
  // built from `text`; frees the entry when they do not fit.
  void keep(const char* s, const std::string& lg, const char* lb, const char* f, int n, const char* text,
            const char* rest_bytes, std::size_t rest_n, std::size_t head_n, std::size_t location_n) {
    const std::size_t lb_n = std::strlen(lb) + 1;
    const std::size_t f_n = std::strlen(f) + 1;
    const std::size_t text_n = std::strlen(text) + 1;
    severity = nullptr;
    if (lb_n + f_n + text_n + rest_n > sizeof bytes) {
      return;
    }
    file_at = static_cast<std::uint16_t>(lb_n);
    text_at = static_cast<std::uint16_t>(file_at + f_n);
    rest_at = static_cast<std::uint16_t>(text_at + text_n);
    rest_size = static_cast<std::uint16_t>(rest_n);
    head_size = static_cast<std::uint16_t>(head_n);
    location_size = static_cast<std::uint16_t>(location_n);
    std::memcpy(bytes, lb, lb_n);
    std::memcpy(bytes + file_at, f, f_n);
    std::memcpy(bytes + text_at, text, text_n);
    std::memcpy(bytes + rest_at, rest_bytes, rest_n);
    severity = s;
    logger = &lg;
    label = lb;
    file = f;
    text_given = text;
    line = n;
  }
};

constexpr std::size_t kSlots = 32;
__attribute__((tls_model("initial-exec"))) thread_local Site t_sites[kSlots];

void forget_sites() {
  for (Site& site : t_sites) {
    site.severity = nullptr;
  }
}

inline __attribute__((always_inline)) Site& slot_of(const char* label, const char* file, int line) {
  const std::uint64_t key = reinterpret_cast<std::uintptr_t>(label) ^
                            (reinterpret_cast<std::uintptr_t>(file) << 7) ^
                            static_cast<std::uint64_t>(static_cast<unsigned>(line)) * 0x9E3779B97F4A7C15u;
  return t_sites[(key ^ (key >> 29)) % kSlots];
}

Site& site_of(const char* label, const char* file, int line) {
  static const int registered = pthread_atfork(nullptr, nullptr, forget_sites);
  (void)registered;
  return slot_of(label, file, line);
}

}  // namespace

const char* CallSiteLines::find(const char* severity, const std::string& logger, const char* text,
                                const char* label, const char* file, int line, std::size_t* size) {
  text = text != nullptr ? text : "";
  label = label != nullptr ? label : "";
  file = file != nullptr ? file : "";
  const Site& site = site_of(label, file, line);
  if (!site.is(severity, logger, label, file, line) || std::strcmp(site.text(), text) != 0) {
    return nullptr;
  }
  *size = site.rest_size;
  return site.rest();
}

const char* CallSiteLines::find_constant(const char* severity, const std::string& logger, const char* text,
                                         const char* label, const char* file, int line, std::size_t* size) {
  // An entry kept from the same addresses was built from the texts they hold now, whoever kept it. Only
  // finish keeps entries, and it has made a fork forget them.
  const Site& site = slot_of(label, file, line);
  if (site.severity != severity || site.logger != &logger || site.label != label || site.file != file ||
      site.text_given != text || site.line != line) {
    return nullptr;
  }
  *size = site.rest_size;
  return site.rest();
}

void CallSiteLines::finish(LogLine& out, const char* severity, const std::string& logger, const char* text,
                           const char* label, const char* file, int line) {
  text = text != nullptr ? text : "";
  label = label != nullptr ? label : "";
  file = file != nullptr ? file : "";
  Site& site = site_of(label, file, line);
  const std::size_t start = out.size();
  std::size_t head_size;
  std::size_t location_size;
  if (site.is(severity, logger, label, file, line)) {
    head_size = site.head_size;
    location_size = site.location_size;
    out.add(site.rest(), head_size);
    out.add_text(text);
    out.add(site.location(), location_size);
  } else {
    out.add_head(severity, logger);
    head_size = out.size() - start;
    out.add_text(text);
    const std::size_t location_start = out.size();
    out.add_location(label, file, line);
    out.end();
    location_size = out.size() - location_start;
  }
  site.keep(severity, logger, label, file, line, text, out.data() + start, out.size() - start, head_size,
            location_size);
}

}  // namespace Log
