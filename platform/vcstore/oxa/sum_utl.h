// sum_utl_: helpers of the SUM_ object model over lists of objects.
#ifndef VCSTORE_SUM_UTL_H
#define VCSTORE_SUM_UTL_H

#include "platform/vcstore/oxa/sum_oxa.h"

// Orders the versions by kind: first those whose kind (3 a folder version, 8 a file version) is one of
// `first`, then those of `second`, each group in the order given; versions of other kinds are dropped.
// `*first_group` gets the size of the first group. `element_callback` is kept for the callers. 0, 1072 for
// a bad key list, or the code of a version whose kind cannot be read.
int sum_utl_sort_versions_by_mtype(SUM_VersionList& versions, const int* first, int first_count,
                                   const int* second, int second_count, void* element_callback,
                                   int* first_group);

#endif  // VCSTORE_SUM_UTL_H
