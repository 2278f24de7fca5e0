// Test aid: a repository made as the identity in force, with its handle open.
#ifndef VCSTORE_VOB_TEST_SUPPORT_H
#define VCSTORE_VOB_TEST_SUPPORT_H

#include "platform/vcstore/cmd/cmd_vob.h"
#include "platform/vcstore/vob/vob_ob.h"

#include <gtest/gtest.h>

namespace vcstore {

inline ::testing::AssertionResult make_test_vob(const char* tag, vob_vob_h_t* vobh) {
  cmd_mkvob_args_t vob{};
  vob.kind = CMD_MKVOB_KIND;
  vob.tag = tag;
  if (int code = cmd_mkvob(&vob)) return ::testing::AssertionFailure() << "cmd_mkvob " << tag << ": " << code;
  if (int code = vob_ob_tag_to_vobh(tag, vobh))
    return ::testing::AssertionFailure() << "vob_ob_tag_to_vobh " << tag << ": " << code;
  return ::testing::AssertionSuccess();
}

}  // namespace vcstore

#endif  // VCSTORE_VOB_TEST_SUPPORT_H
