// Test aids: a version with a given text added to a branch of a repository's model (under the site lock),
// and a check-out of a path in its copy area as the identity in force, reserved unless asked, without the
// trigger callbacks (answers cmd_checkout's code).
#ifndef VCSTORE_CHECKOUT_TEST_SUPPORT_H
#define VCSTORE_CHECKOUT_TEST_SUPPORT_H

#include "platform/vcstore/cmd/cmd_checkout.h"
#include "platform/vcstore/vob/content/content_store.h"
#include "platform/vcstore/vob/vob_model.h"

#include <string>

namespace vcstore {

inline long long add_text_version(const VobRecord& vob, long long branch, const std::string& text) {
  const StoredContent c = store_content_bytes(vob.storage, text);
  return add_version(vob, branch, c.hash, c.size, {}, 100);
}

inline int checkout_path(const std::string& path, bool reserved = true) {
  cmd_checkout_args_t co{};
  co.kind = CMD_CHECKOUT_KIND;
  co.path = path.c_str();
  co.reserved = reserved ? 1 : 0;
  co.no_callback = 1;
  return cmd_checkout(&co);
}

}  // namespace vcstore

#endif  // VCSTORE_CHECKOUT_TEST_SUPPORT_H
