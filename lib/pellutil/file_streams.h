// Kesh::ifstream and Kesh::ofstream: narrow-character file streams opened by a Unicode path name. Each owns at
// most one file buffer (none until the first open), installed as the stream's buffer. A failed open leaves a
// buffer over no file: it shows only as is_open being false.
#ifndef KESH_FILE_STREAMS_H
#define KESH_FILE_STREAMS_H

#include <fstream>
#include <istream>
#include <ostream>

#include "ustring.h"

namespace Kesh {

class ifstream : public std::istream {
public:
    ifstream();
    // The mode gets the bit `in` added.
    ifstream(const UString& path, int mode = std::ios_base::in);
    ifstream(const wchar_t* path, int mode = std::ios_base::in);
    ifstream(const ifstream&) = delete;
    ifstream& operator=(const ifstream&) = delete;
    virtual ~ifstream();

    // A stream opened a second time first closes and releases the buffer of the first open.
    void open(const UString& path, int mode = std::ios_base::in);
    void open(const UString& path, unsigned int mode) { open(path, static_cast<int>(mode)); }
    void open(const wchar_t* path, int mode = std::ios_base::in) { open(UString(path), mode); }
    void open(const wchar_t* path, unsigned int mode) { open(UString(path), static_cast<int>(mode)); }
    bool is_open() const;
    void close();
    // The stream's own buffer; null before the first open.
    std::filebuf* rdbuf() const { return buffer_; }

private:
    std::filebuf* buffer_;
};

class ofstream : public std::ostream {
public:
    ofstream();
    // The mode gets the bit `out` added.
    ofstream(const UString& path, int mode = std::ios_base::out);
    ofstream(const wchar_t* path, int mode = std::ios_base::out);
    ofstream(const ofstream&) = delete;
    ofstream& operator=(const ofstream&) = delete;
    virtual ~ofstream();

    void open(const UString& path, int mode = std::ios_base::out);
    void open(const UString& path, unsigned int mode) { open(path, static_cast<int>(mode)); }
    void open(const wchar_t* path, int mode = std::ios_base::out) { open(UString(path), mode); }
    void open(const wchar_t* path, unsigned int mode) { open(UString(path), static_cast<int>(mode)); }
    bool is_open() const;
    void close();
    std::filebuf* rdbuf() const { return buffer_; }

private:
    std::filebuf* buffer_;
};

}  // namespace Kesh

#endif  // KESH_FILE_STREAMS_H
