#include "file_streams.h"

namespace Kesh {

namespace {

// A new buffer over the file opened with the mode. The standard file buffer maps the mode (without `ate`)
// onto the fourteen valid combinations of in, out, trunc, app and binary, fails for any other, and with
// `ate` moves to the end, closing the file when it cannot.
std::filebuf* open_buffer(const UString& path, std::ios_base::openmode mode)
{
    std::filebuf* buffer = new std::filebuf;
    buffer->open(path.utf8_str().std_str(), mode);
    return buffer;
}

void release(std::filebuf*& buffer)
{
    if (buffer != nullptr) {
        buffer->close();
        delete buffer;
        buffer = nullptr;
    }
}

}  // namespace

ifstream::ifstream() : std::istream(nullptr), buffer_(nullptr) {}

ifstream::ifstream(const UString& path, int mode) : std::istream(nullptr), buffer_(nullptr) { open(path, mode); }

ifstream::ifstream(const wchar_t* path, int mode) : std::istream(nullptr), buffer_(nullptr) { open(path, mode); }

ifstream::~ifstream() { release(buffer_); }

void ifstream::open(const UString& path, int mode)
{
    release(buffer_);
    buffer_ = open_buffer(path, static_cast<std::ios_base::openmode>(mode) | std::ios_base::in);
    std::istream::rdbuf(buffer_);
}

bool ifstream::is_open() const { return buffer_ != nullptr && buffer_->is_open(); }

void ifstream::close()
{
    if (buffer_ != nullptr)
        buffer_->close();
}

ofstream::ofstream() : std::ostream(nullptr), buffer_(nullptr) {}

ofstream::ofstream(const UString& path, int mode) : std::ostream(nullptr), buffer_(nullptr) { open(path, mode); }

ofstream::ofstream(const wchar_t* path, int mode) : std::ostream(nullptr), buffer_(nullptr) { open(path, mode); }

ofstream::~ofstream() { release(buffer_); }

void ofstream::open(const UString& path, int mode)
{
    release(buffer_);
    buffer_ = open_buffer(path, static_cast<std::ios_base::openmode>(mode) | std::ios_base::out);
    std::ostream::rdbuf(buffer_);
}

bool ofstream::is_open() const { return buffer_ != nullptr && buffer_->is_open(); }

void ofstream::close()
{
    if (buffer_ != nullptr)
        buffer_->close();
}

}  // namespace Kesh
