/*
 * Holds the interaction-request texts and their message numbers and hands out one constant record
 * that points at both.
 */
#include "applets/webcm/wqweb/lib/msgs/ireq_lib_msgs.h"

namespace {

const char* const k_texts[12] = {
    "Client message had wrong sequence id: Expected %s received %s\n",
    "Client message reported error: %s\n",
    "Client message was not parsed correctly\n",
    "Message parsing error in function %s parsing message %s\n",
    "No request message provided\n",
    "Unable to allocate a temporary filename for message\n",
    "Unable to add element %s to message\n",
    "Unable to write message file %s\n",
    "Unable to delete message file %s\n",
    "Response message is missing required field %s\n",
    "Timed out - no user response received within %d seconds\n",
    "Error allocating or serializing request message for transmission\n",
};

// Runs parallel to k_texts: index 0 carries number 2, index 11 number 13. A new text needs its
// number here and a higher count in both arrays and in k_table.
const uint16_t k_ids[12] = {
    2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
};

const imsg_catalogue_t k_table = {"libireq_lib", "ireq_lib", 1, 12, k_texts, k_ids};

}  // namespace

const imsg_catalogue_t* _ireq_lib_libireq_msg_table_adr() { return &k_table; }
