// Every run of this test program keeps its temporary files (and those of the servers it starts) in a folder
// of its own; see kesh_test::PrivateTmp.
#include "lib/pellutil/test_support.h"

namespace {

const kesh_test::PrivateTmp g_private_tmp("zrrpc_tests");

}  // namespace
