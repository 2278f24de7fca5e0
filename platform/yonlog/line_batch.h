// Gathering of the lines one thread writes over a short stretch, so that they reach their log file in one
// write instead of one each. While a batch lives on a thread, every line the thread writes goes into it; the
// batch hands its lines to the kernel when it is flushed, when a line for another log file comes, when the
// next line would not fit (a line that could never fit goes out on its own, after the lines before it), and
// when the batch ends. Lines in a batch are in user space only: the owner flushes before anything that the
// lines must precede, such as an answer to a client or a call into code that might crash.
//
// A batch begun while another lives on the same thread flushes the outer one first and holds the lines until
// it ends, when the outer one takes over again, so the file keeps the order the lines were written in. A fork
// leaves the child without the parent's unwritten lines.
#ifndef YONLOG_LINE_BATCH_H
#define YONLOG_LINE_BATCH_H

#include <cstddef>

namespace Log {

// Where a batch's lines go: the log file they were written for (LogFile, log_file.h).
class LineSink {
 public:
  // Writes whole lines at once, past any line batch.
  virtual void write_through(const char* data, std::size_t size) = 0;

 protected:
  ~LineSink() = default;
};

class LineBatch {
 public:
  LineBatch();
  ~LineBatch();
  LineBatch(const LineBatch&) = delete;
  LineBatch& operator=(const LineBatch&) = delete;

  // Writes the gathered lines, if any, in one write.
  void flush();

  // The thread's innermost batch, or null.
  static LineBatch* current();

  // Takes a whole line for `file`; false when the line is too long for any batch (the lines gathered before
  // it have then been written, and the caller writes this one itself).
  bool take(LineSink* file, const char* line, std::size_t size);

  // Room for at most `size` bytes of whole lines for `file`, to be written in place and then counted with
  // `used`; null when no batch could hold them (as for take).
  char* room(LineSink* file, std::size_t size) {
    return file == file_ && size_ + size <= sizeof lines_ ? lines_ + size_ : make_room(file, size);
  }
  void used(std::size_t size) { size_ += size; }

  // Forgets the gathered lines without writing them (a child after fork).
  void discard() { size_ = 0; }

 private:
  char* make_room(LineSink* file, std::size_t size);

  LineBatch* outer_;
  LineSink* file_ = nullptr;
  std::size_t size_ = 0;
  char lines_[4096];
};

}  // namespace Log

#endif  // YONLOG_LINE_BATCH_H
