// strutl: texts.
#ifndef VCSTORE_STRUTL_H
#define VCSTORE_STRUTL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Compares two texts as if every white-space character (blank, tab, line end, form feed, vertical tab) were
// removed from both: 0 when equal, else negative or positive as strcmp orders them. NULL counts as empty.
int strutl_cmp_ignore_whitespace(const char* a, const char* b);

#ifdef __cplusplus
}
#endif

#endif
