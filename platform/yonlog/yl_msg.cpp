#include "platform/yonlog/yl_msg.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "platform/yonlog/yl_format.h"
#include "platform/yonlog/yl_locale.h"

namespace Log {

namespace {

// Entry 0 is "<name> <count>"; the count is the number after the last blank. -1 when it cannot be read.
int entry_count(const char* header) {
  if (header == nullptr) {
    return -1;
  }
  const char* blank = std::strrchr(header, ' ');
  if (blank == nullptr || blank[1] == '\0') {
    return -1;
  }
  char* end = nullptr;
  const long n = std::strtol(blank + 1, &end, 10);
  if (*end != '\0' || n < 0 || n > 1000000) {
    return -1;
  }
  return static_cast<int>(n);
}

// Translated texts are made once per (table, entry, locale) and kept for the life of the process, so the
// pointers handed out stay valid; the number of entries bounds the cache.
const char* translated(const char* const* table, int index, YlLocale locale) {
  static std::mutex* lock = new std::mutex;
  static auto* cache = new std::map<std::tuple<const void*, int, int>, std::string>;
  std::lock_guard<std::mutex> guard(*lock);
  const auto key = std::make_tuple(static_cast<const void*>(table), index, static_cast<int>(locale));
  auto it = cache->find(key);
  if (it == cache->end()) {
    it = cache->emplace(key, yl_locale_translate(table[index], locale)).first;
  }
  return it->second.c_str();
}

}  // namespace

const char* YlMsg::format(const char* const* table, int index, const char* locale) {
  if (table == nullptr || index < 1 || index > entry_count(table[0]) || table[index] == nullptr) {
    return nullptr;
  }
  const YlLocale which = yl_locale_find(locale);
  if (which == YlLocale::Default) {
    return table[index];
  }
  return translated(table, index, which);
}

const char* YlMsg::format(const char* format, const cxPrintfArgVal* cells, int count,
                          const YlCellKind* kinds) {
  thread_local std::string result;
  std::string text;
  if (!yl_format_cells(format, cells, count, kinds, text)) {
    return nullptr;
  }
  result.swap(text);
  return result.c_str();
}

}  // namespace Log
