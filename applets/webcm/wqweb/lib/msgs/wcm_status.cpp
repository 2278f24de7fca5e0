/*
 * Keeps a status code together with one growing message text, and formats catalogue texts into it.
 * The text pointer is null, a malloc block owned by the object, or the shared memory-failure
 * array; release_text tells them apart by address and frees only the block. set_status remembers
 * how long the text was when a failure began, and clear_failure cuts back to that length.
 */
#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "applets/webcm/wqweb/lib/wqw_bounded_text.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/tbs_status.h"

namespace {

// Stands in the text field when an append could not get memory; it is never released.
char k_memory_failure[] = "Internal error: memory allocation failed";

constexpr size_t k_format_buffer_size = 153600;
char g_format_buffer[k_format_buffer_size];

char* copy_text(const char* s) {
  const size_t n = std::strlen(s) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (copy != nullptr) {
    std::memcpy(copy, s, n);
  }
  return copy;
}

}  // namespace

WCM_Status::WCM_Status() : code_(WCM_STATUS_OK), text_(nullptr), failure_mark_(0) {}

WCM_Status::WCM_Status(const WCM_Status& other)
    : code_(other.code_), text_(nullptr), failure_mark_(other.failure_mark_) {
  // text_ must be null before this call, since add_text would otherwise append to it; a null
  // other.text_ leaves it null.
  add_text(other.text_);
}

WCM_Status& WCM_Status::operator=(const WCM_Status& other) {
  if (this != &other) {
    release_text();
    code_ = other.code_;
    failure_mark_ = other.failure_mark_;
    add_text(other.text_);
  }
  return *this;
}

WCM_Status::~WCM_Status() { release_text(); }

void WCM_Status::release_text() {
  if (text_ != k_memory_failure) {
    std::free(text_);
  }
  text_ = nullptr;
}

bool WCM_Status::set_status(int code) {
  const bool was_ok = is_ok();
  code_ = code;
  // Only the turn from OK to failing sets the mark. With text "ab", code 1002 gives mark 2, and
  // going on to 1001 keeps it, so clear_failure still returns to "ab".
  if (was_ok && !is_ok()) {
    failure_mark_ = text_ != nullptr ? std::strlen(text_) : 0;
  }
  return is_ok();
}

void WCM_Status::set_ok() { code_ = WCM_STATUS_OK; }

void WCM_Status::set_error() { set_status(WCM_STATUS_ERROR); }

void WCM_Status::clear_failure() {
  const bool failing = !is_ok();
  code_ = WCM_STATUS_OK;
  if (!failing || text_ == nullptr) {
    return;
  }
  // The fixed text is shared by all objects and must not be cut in place.
  if (failure_mark_ == 0 || text_ == k_memory_failure) {
    release_text();
  } else if (failure_mark_ < std::strlen(text_)) {
    text_[failure_mark_] = '\0';
  }
}

int WCM_Status::status() const { return code_; }

bool WCM_Status::is_ok() const { return code_ == WCM_STATUS_OK || code_ == WCM_STATUS_WARNING; }

bool WCM_Status::is_warning() const { return code_ == WCM_STATUS_WARNING; }

bool WCM_Status::is_not_found() const {
  return code_ == WCM_STATUS_NOT_FOUND || code_ == WCM_STATUS_NOT_FOUND_NO_ERRNO;
}

void WCM_Status::clear() {
  code_ = WCM_STATUS_OK;
  failure_mark_ = 0;
  release_text();
}

void WCM_Status::add_text(const char* s) {
  if (s == nullptr) {
    return;
  }
  if (text_ == nullptr) {
    // Copying a status that already holds the fixed text takes over the pointer and needs no
    // memory.
    text_ = s == k_memory_failure ? k_memory_failure : copy_text(s);
  } else {
    const size_t old_length = std::strlen(text_);
    const size_t add_length = std::strlen(s);
    char* joined = static_cast<char*>(std::malloc(old_length + add_length + 1));
    if (joined != nullptr) {
      std::memcpy(joined, text_, old_length);
      std::memcpy(joined + old_length, s, add_length + 1);
    }
    // Released after both parts are copied, so s may be this object's own text.
    release_text();
    text_ = joined;
  }
  if (text_ == nullptr) {
    text_ = k_memory_failure;
  }
}

const char* WCM_Status::text() const { return text_ != nullptr ? text_ : ""; }

const char* WCM_Status::strerror() const { return is_ok() ? "" : tbs_strerror(code_); }

void WCM_Status::format(const void* catalogue, int index, ...) {
  va_list args;
  va_start(args, index);
  const int n = imsg_vsprintf(g_format_buffer, k_format_buffer_size, catalogue, index, args);
  va_end(args);
  if (n < 0) {
    wqw_format_bounded(g_format_buffer, k_format_buffer_size, "Internal error: could not load message %d",
                       index);
  } else if (static_cast<size_t>(n) > k_format_buffer_size - 1) {
    wqw_format_bounded(g_format_buffer, k_format_buffer_size, "Internal error: message %d is too long",
                       index);
  }
  add_text(g_format_buffer);
}

void libwqweb_print_verid() {
  imsg_print(0, "%-*s %s (%s)\n", -1, 33, "libwqweb", WQWEB_VERSION, __DATE__ " " __TIME__);
}
