/*
 * Holds the general texts of the request framework with their message numbers, and gives callers
 * one constant record through which both are reached.
 */
#include "applets/webcm/wqweb/lib/msgs/wcm_common_msgs.h"

namespace {

// Callers address a text by position, so inserting one in the middle would shift the later ones to
// wrong messages. Titles and labels such as "Parameter Name: " have no newline, and whatever is
// appended next continues on their line.
const char* const k_texts[27] = {
    "The internal operation \"%s\" failed. Please contact Wiqmar customer support.\n",
    "An error occurred while processing this request:",
    "The request succeeded, but a warning occurred:",
    "Wiqmar Error",
    "Wiqmar Warning",
    "Unable to open the page template file \"%s\": %s\n",
    "Bad macro syntax in page template file: \"%s\"\n",
    "Unable to create session storage directory \"%s\": %s\n",
    "Internal error: too many nested includes at \"%s\"\n",
    "Error reading template input: %s\n",
    "Unable to locate directory \"%s\"\n",
    "Unable to save session data in \"%s\"\n",
    "Internal error: %s\n",
    "Error: One or more characters in the string is not supported by the server's operating system.",
    "Parameter Name: ",
    "Parameter Type: ",
    "Parameter Value: ",
    "Error Description: ",
    "Name Unconverted: ",
    "Value Unconverted: ",
    "Character at byte offset %s is unavailable",
    "Unable to get process credentials.\n",
    "Unable to remove session data file \"%s\": %s.\n",
    "Unable to create session data file \"%s\": %s.\n",
    "Unable to lock session data file \"%s\".\n",
    "Unable to restore preserved session data file \"%s\": %s.\n",
    "Unable to rename session data file \"%s\": %s.\n",
};

// No gaps here: the number is the index plus one, so index 26 has number 27.
const uint16_t k_ids[27] = {
    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
};

const imsg_catalogue_t k_table = {"lib_wqweb", "wcm_common", 100, 27, k_texts, k_ids};

}  // namespace

const imsg_catalogue_t* _wcm_lib_msg_table_adr() { return &k_table; }
