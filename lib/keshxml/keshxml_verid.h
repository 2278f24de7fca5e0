// The XML library's version line.
#ifndef KESHXML_KESHXML_VERID_H
#define KESHXML_KESHXML_VERID_H

#include <cstddef>

// The line holds the library's name left-aligned in 33 columns, its version text and its build time stamp.

// Writes the version line to standard output; returns the number of characters written.
int libkeshxml_print_verid();

// Writes the version line into buf (at most size bytes, zero-terminated); returns the length of the whole
// line.
int libkeshxml_sprint_verid(char* buf, std::size_t size);

#endif
