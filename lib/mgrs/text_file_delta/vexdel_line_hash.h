// The two hashes of a line. `vexdel_line_hash` is the engine's line hash; it is linear enough that two
// different lines can be built to share a value, so the line table keys every line by it together with
// `vexdel_line_keyed_hash`, a SipHash-1-3 under a key drawn for each session: lines are the same line only
// when both agree. With white space ignored, both skip the bytes for which `isspace` is true.
#ifndef MGRS_TEXT_FILE_DELTA_VEXDEL_LINE_HASH_H
#define MGRS_TEXT_FILE_DELTA_VEXDEL_LINE_HASH_H

#include <cstddef>
#include <cstdint>

struct vexdel_hash_key {
  std::uint64_t k0, k1;
};

// h starts at 0; for each byte c (line feed included), h = h + ((h << 7) ^ c) modulo 2^64.
std::uint64_t vexdel_line_hash(const char* line, std::size_t length, int ignore_white_space);

std::uint64_t vexdel_line_keyed_hash(const vexdel_hash_key& key, const char* line, std::size_t length,
                                     int ignore_white_space);

// A fresh key from the system's random source.
vexdel_hash_key vexdel_hash_key_draw();

#endif
