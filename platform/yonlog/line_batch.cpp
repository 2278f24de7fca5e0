#include "platform/yonlog/line_batch.h"

#include <cstring>

#include <pthread.h>

namespace Log {

namespace {

// The library is linked, never loaded later, so its per-thread data can sit in the static block that every
// thread gets at its start and be reached without a look-up call on every line.
__attribute__((tls_model("initial-exec"))) thread_local LineBatch* t_current = nullptr;

// Only the innermost batch can hold lines: the outer ones were flushed when it began.
void discard_in_child() {
  if (t_current != nullptr) {
    t_current->discard();
  }
}

}  // namespace

LineBatch::LineBatch() : outer_(t_current) {
  static const int registered = pthread_atfork(nullptr, nullptr, discard_in_child);
  (void)registered;
  if (outer_ != nullptr) {
    outer_->flush();
  }
  t_current = this;
}

LineBatch::~LineBatch() {
  flush();
  t_current = outer_;
}

LineBatch* LineBatch::current() { return t_current; }

void LineBatch::flush() {
  if (size_ > 0) {
    file_->write_through(lines_, size_);
    size_ = 0;
  }
}

bool LineBatch::take(LineSink* file, const char* line, std::size_t size) {
  char* at = room(file, size);
  if (at == nullptr) {
    return false;
  }
  std::memcpy(at, line, size);
  size_ += size;
  return true;
}

char* LineBatch::make_room(LineSink* file, std::size_t size) {
  flush();
  file_ = file;
  return size <= sizeof lines_ ? lines_ : nullptr;
}

}  // namespace Log
