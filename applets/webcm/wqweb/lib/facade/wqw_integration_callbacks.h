// What the facade's deliver and rebase methods share: the record every callback receives and the callbacks
// that turn the operation's notifications into parts of the running response. The callbacks answer 1 when
// their part could not be written (the response stream is broken) and 0 when it was; the operation is not
// stopped by the facade.
#ifndef WQWEB_WQW_INTEGRATION_CALLBACKS_H
#define WQWEB_WQW_INTEGRATION_CALLBACKS_H

#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"
#include "platform/vcstore/oxa/sum_integration.h"
#include "platform/vcstore/oxa/sum_new_config.h"

class WQW_RpcResponse;

// Lives on the stack of a request method while the library call runs.
struct IntegrationCallbackData {
  SUM_Integration* integration;  // asked for the target view
  WCM_Status* status;
  WQW_RpcResponse* response;
  int is_deliver;  // DELIVER_ or REBASE_ part names
};

namespace wqw_integration {

// One "text/plain" part with `body`; true when the write failed.
bool write_text_part(const IntegrationCallbackData* data, const char* name, const char* body,
                     const char* header = nullptr, const char* value = nullptr);

void deliver_progress_cb(const SUM_ProgressEvent& event, int& result);
int action_cb(const SUM_ActionEvent& event);
void sorted_list_cb(const SUM_SortedListEvent& event, int& result);
int sorted_files_cb(const IntegrationCallbackData* data, const char* part, const SUM_SortedEntry& entry);
void verctl_cb(void* user_data, vob_vob_h_t vob, vob_dbid_t element, int& result);
void merge_cb(const SUM_MergeEvent& event, int& result, int& write_failed);

int rebase_preview_cfg_change_cb(const SUM_ConfigChangeEvent& event);
int rebase_preview_check_csets_cb(const SUM_CheckCsetsEvent& event);
int rebase_start_cfg_change_cb(const SUM_ConfigChangeEvent& event);
int rebase_start_check_csets_cb(const SUM_CheckCsetsEvent& event);
void rebase_comp_cb(const SUM_ComponentEvent& event, int& result);
int rebase_view_update_cb(const SUM_ViewUpdateEvent& event);
int rebase_view_reload_cb(const SUM_ViewReloadEvent& event);

}  // namespace wqw_integration

#endif  // WQWEB_WQW_INTEGRATION_CALLBACKS_H
