#include "applets/webcm/wqweb/lib/rpcs/vtree/object_selector.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "applets/webcm/wqweb/lib/rpcs/vtree/vtree_int_error.h"
#include "platform/tbs/tbs_types.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/vob/sum/sum_vob_object.h"
#include "platform/vcstore/vob/vob_selector.h"

namespace {

// Selector kinds of the builder: the repository by its replica, an object by its dbid.
constexpr int k_objsel_vobuuid = 41;
constexpr int k_objsel_dbid = 3;
constexpr int k_internal_error = 1072;

}  // namespace

int get_object_selector(const SUM_VobObject& object, SUM_String& out) {
  if (object.is_null()) {
    VTREE_INT_ERROR();
    return k_internal_error;
  }
  SUM_Vob vob;
  if (int code = SUM_Vob::construct_from_handle(object.vob(), vob)) return code;
  tbs_oid_t replica;
  if (int code = vob.replica_oid(replica)) return code;
  char replica_text[TBS_UUID_STR_SIZE];
  tbs_oid_to_str(&replica, replica_text);
  char vob_selector[1024];
  if (int code =
          vob_utl_create_objsel(k_objsel_vobuuid, replica_text, nullptr, sizeof vob_selector, vob_selector))
    return code;
  char dbid[24];
  std::snprintf(dbid, sizeof dbid, "%lu", static_cast<unsigned long>(object.dbid()));
  // Room for the kind word, the dbid, "@" and the repository's selector: the builder never cuts it.
  std::vector<char> selector(std::strlen(vob_selector) + sizeof dbid + 32);
  if (int code = vob_utl_create_objsel(k_objsel_dbid, dbid, vob_selector, selector.size(), selector.data()))
    return code;
  out = SUM_String(selector.data());
  return 0;
}
