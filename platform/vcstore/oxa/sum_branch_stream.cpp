// The development stream that works on a branch type.
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/vob/sum/sum_type_objects.h"
#include "platform/vcstore/vob/sum/sum_vob_object.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_model.h"

#include <sstream>
#include <string>

using namespace vcstore;

namespace {

// Compares whole words split at white space, so "sumvob" is not found inside a longer word.
bool has_word(const std::string& words, const char* word) {
  std::istringstream in(words);
  for (std::string w; in >> w;)
    if (w == word) return true;
  return false;
}

}  // namespace

// Stream and branch type are linked by name alone: the stream sought has the type's name. The
// first match in the order of all_vobs wins, and out stays null on every failure.
int SUM_BranchType::stream(SUM_Stream& out) const {
  out = SUM_Stream();
  if (is_null()) return TBS_ST_INVALID;
  return with_record("SUM_BranchType::stream", vob(), [&](const VobRecord& r) -> int {
    const ObjectRow type = object_row(r, static_cast<long long>(dbid()));
    if (type.mtype != kMtypeBranchType) return TBS_ST_INVALID;
    for (const VobRecord& pvob : all_vobs()) {
      if (!has_word(pvob.kind_words, "sumvob")) continue;
      ensure_oxa(pvob);
      const long long stream = find_oxa(pvob, kOxaStream, type.name);
      if (!stream) continue;
      const StreamRow row = stream_row(pvob, stream);
      // An integration stream of that name does not count, and the search goes on in the next
      // project repository.
      if (row.integration) continue;
      // An equal name is not enough, as another project may use it too. One of the project's
      // components must have its root in the branch type's own repository.
      for (long long component : project_components(pvob, row.project)) {
        std::string tag;
        component_root(pvob, component, &tag);
        VobRecord root;
        if (find_vob_by_tag(tag, root) && root.id == r.id) {
          out = SUM_Stream(vob_handle_of(pvob), static_cast<vob_dbid_t>(stream));
          return 0;
        }
      }
    }
    return TBS_ST_NOT_FOUND;
  });
}
