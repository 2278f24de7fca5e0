/*
 * Gives source kinds do-nothing defaults to override, and destroys a source through an untyped
 * pointer without freeing its memory.
 */
#include "lib/mgrs/compare_merge/dcl_source.h"

DCL_Source::~DCL_Source() = default;

void DCL_Source::reserve(std::size_t) {}

void DCL_Source::end_append() {}

std::size_t DCL_Source::length() const { return 0; }

void DCL_Source::set_length(std::size_t) {}

void DCL_Source::restore_names() {}

void dcl_arena_destroy_source(void* source) { static_cast<DCL_Source*>(source)->~DCL_Source(); }
