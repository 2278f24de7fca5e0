/*
 * Supplies the property-request texts as one constant record.
 */
#include "applets/webcm/wqweb/lib/msgs/wqw_prop_msgs.h"

namespace {

const char* const k_texts[3] = {
    "Invalid request: \"%s\" is missing argument: \"%s\".\n",
    "Unsupported resource type: \"%s\".\n",
    "Could not retrieve root directory element for component: \"%s\".\n",
};
// Number 3 is skipped, so index 2 carries number 4.
const uint16_t k_ids[3] = {1, 2, 4};

const imsg_catalogue_t k_table = {"props_lib", "wqw_prop", 1, 3, k_texts, k_ids};

}  // namespace

const imsg_catalogue_t* _wqw_prop_lib_msg_table_adr() { return &k_table; }
