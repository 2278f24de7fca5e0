// The checkout-action procedure of the find-merge command: always takes the branch's latest version.
#ifndef VCSTORE_CMD_FINDMERGE_H
#define VCSTORE_CMD_FINDMERGE_H

#include "platform/vcstore/cmd/cmd_checkout.h"

#ifdef __cplusplus
extern "C" {
#endif

// The index of the candidate with the highest version number (the latest of the branch); -2 when no
// candidate has a number.
int cmd_findmerge_co_action_handler(const char* element, void* data, int count,
                                    cmd_co_candidate_t* candidates, void* x4, void* x5, void* x6);

#ifdef __cplusplus
}
#endif

#endif
