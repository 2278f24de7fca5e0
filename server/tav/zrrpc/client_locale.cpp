#include "server/tav/zrrpc/client_locale.h"

#include "server/tav/zrrpc/server_diagnostics.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "lib/pellutil/thr.h"
#include "lib/pellutil/ustring.h"
#include "lib/pellutil/utf8_string.h"

namespace ZrRpc {

namespace {

constexpr const char* kDefaultLocale = "en_US";

std::once_flag g_key_once;
bool g_key_made = false;
thr_key_t g_key;

void release_buffer(void* buffer) { free(buffer); }

// Where a UTF-8 text of `size` bytes must be cut so that at most `limit` bytes remain and no character is
// split.
size_t cut_at_character(const char* text, size_t size, size_t limit) {
  if (size <= limit) {
    return size;
  }
  size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  return cut;
}

// Stores the locale's UTF-8 text, cut to the buffer, with its terminating zero. A short ASCII locale (the
// usual case) is its own UTF-8 text and is copied unit by unit.
void write_locale(const Kesh::UString& locale, char* buffer) {
  const unsigned length = locale.length();
  if (length < CLIENT_LOCALE_BUFFER_SIZE) {
    const char16_t* units = locale.data();
    unsigned i = 0;
    while (i < length && units[i] != 0 && units[i] < 0x80) {
      buffer[i] = static_cast<char>(units[i]);
      ++i;
    }
    if (i == length) {
      buffer[length] = '\0';
      return;
    }
  }
  Kesh::Utf8String bytes = locale.utf8_str();
  size_t size = cut_at_character(bytes.data(), bytes.size(), CLIENT_LOCALE_BUFFER_SIZE - 1);
  memcpy(buffer, bytes.data(), size);
  buffer[size] = '\0';
}

}  // namespace

bool init_client_locale_key() {
  std::call_once(g_key_once, [] { g_key_made = thr_keycreate(&g_key, release_buffer) == 0; });
  if (!g_key_made) {
    server_trace(0, "%s", "ZrRpc::tavrpc_abstract_set_client_locale(): Failed to create the thread key");
  }
  return g_key_made;
}

bool tavrpc_abstract_set_client_locale(const Kesh::UString& locale) {
  if (!g_key_made) {
    server_trace(0, "%s",
                 "ZrRpc::tavrpc_abstract_set_client_locale(): Failed to set the locale for this thread key");
    return false;
  }
  void* value = nullptr;
  thr_getspecific(g_key, &value);
  char* buffer = static_cast<char*>(value);
  bool fresh = buffer == nullptr;
  if (fresh) {
    buffer = static_cast<char*>(calloc(CLIENT_LOCALE_BUFFER_SIZE, 1));
    if (buffer == nullptr) {
      return false;
    }
  }
  write_locale(locale, buffer);
  // A buffer the thread already holds stays set under the key.
  if (fresh && thr_setspecific(g_key, buffer) != 0) {
    free(buffer);
    server_trace(0, "%s",
                 "ZrRpc::tavrpc_abstract_set_client_locale(): Failed to set the locale for this thread key");
    return false;
  }
  return true;
}

const char* tavrpc_abstract_get_client_locale() {
  void* value = nullptr;
  if (g_key_made) {
    thr_getspecific(g_key, &value);
  }
  if (value == nullptr) {
    server_trace(
        0, "%s",
        "ZrRpc::tavrpc_abstract_get_client_locale(): Failed to obtain client locale: defaulting to en_US");
    return kDefaultLocale;
  }
  return static_cast<const char*>(value);
}

}  // namespace ZrRpc
