// "WQW_WQase::get_view_properties_rpc": one view for the client's view property page. Arguments: ViewUuid,
// WhichCategories. Groups in this order, each when its bit is set; the first one that fails ends the
// operation:
//   0x01 "GeneralProps": Tag, Description (the comment of its registry tag entry), IsSnapshotView,
//        IsDynamicView, IsWebView, IsOxaView, and for an Oxa view Project, Stream, DefaultActivity
//   0x04 "ConfigSpecProps" (ConfigSpecLine) per config spec line that is no load rule; none for an Oxa view,
//        whose rules its stream generates
//   0x08 "LoadRulesProps" (LoadRule) per load rule's scope
//   0x10 "AdvancedProps": Region, FileTimes, LoadState (texts of the "wqw_rpcs" catalogue)
//   0x20 "ProtectionProps": UserName, UserAccess, GroupName, GroupAccess, OtherAccess (0 to 7 each)
//   0x02 for an Oxa view, one "ConfigBaseline" (the one-baseline part) per foundation baseline of its stream
//        and one "ConfigActivity" (Headline, Owner) per activity of the stream
//   0x40 the dates of the view's last events ("AccessCreatedOn", "AccessLastModified", "AccessLastAccessed",
//        "AccessLastReadPrivate", "AccessLastCspecUpdate", "AccessLastViewPrivObj", each when its event
//        exists), then "AccesViewProps" (so spelled: clients know it by that name)
// Booleans are "true"/"false". The view server's information is read at most once per request.
#ifndef WQWEB_RPCS_WQW_GET_VIEW_PROPERTIES_RPC_H
#define WQWEB_RPCS_WQW_GET_VIEW_PROPERTIES_RPC_H

#include <cstdint>
#include <string>
#include <vector>

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "platform/vcstore/view/sum_view.h"

class WQW_GetViewPropertiesRpc : public WQW_AbstractRpc {
 public:
  WQW_GetViewPropertiesRpc(WQW_Request* request, void* context, WCM_MemPool* pool, WCM_Status* status,
                           std::ostream* out, WQW_WQase* facade);
  static const char* rpc_name() { return "WQW_WQase::get_view_properties_rpc"; }
  void send_response_body() override;

  // One entry of the view server's event list.
  struct ViewEvent {
    int kind;
    unsigned int flags;  // used only when 0
    int64_t time;
    std::string user, group, host;
  };
  // The later of two events (NULL: missing): a missing one loses; otherwise the greater time, compared by
  // the times' low 32 bits as unsigned numbers, wins, and on equal times `a`.
  static const ViewEvent* later(const ViewEvent* a, const ViewEvent* b);

 private:
  void unmarshal_args();
  void send_view_properties();
  void send_general_properties();
  void send_config_spec();
  void send_load_rules();
  void sendAdvancedProps();
  void send_protection_properties();
  void sendConfigurationProps();
  void send_access_properties();
  void get_view_info();
  bool view_tag(SUM_String& tag);
  // One part per line of `text` (a last piece without line end when not empty).
  void send_lines(const char* text, const char* part_name, const char* header);

  SUM_View view_;
  int categories_;
  bool info_read_;
  std::string owner_;
  std::string group_;
  unsigned int mode_;
  std::vector<ViewEvent> events_;
  int text_mode_;
  unsigned int flags_;
};

#endif  // WQWEB_RPCS_WQW_GET_VIEW_PROPERTIES_RPC_H
