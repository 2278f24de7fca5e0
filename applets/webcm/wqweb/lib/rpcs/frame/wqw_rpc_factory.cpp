/*
 * Turns the operation name in a web request into an object of the class that answers it, and runs
 * that object. The fixed name table gives a name its index, and the same index selects the entry
 * in the table of factories, which is filled on the first lookup or registration. run_rpc has
 * create_rpc find the factory and build the operation, then calls respond inside a metering region
 * named after the request. A second route derives the class name from the request name by a
 * spelling rule, with a list of exceptions, and does not touch the factories.
 */
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_factory.h"

#include "applets/webcm/wqweb/lib/props/wqw_get_general_properties_rpc.h"
#include "applets/webcm/wqweb/lib/props/wqw_xml_echo_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/service/wqw_compute_primes_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/copyarea/wqw_fetch_frozen_state_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/wqw_fetch_vtree_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_get_base_version_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_get_element_properties_rpc.h"
#include "applets/webcm/wqweb/lib/props/wqw_get_handle_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_get_history_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/copyarea/wqw_get_oid_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_get_version_properties_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_get_version_separator_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/listings/wqw_get_vob_family_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_get_vob_properties_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/copyarea/wqw_get_wq_proj_root_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/copyarea/wqw_get_wq_properties_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/service/wqw_sleep_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/service/wqw_timeout_randomly_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/copyarea/wqw_view_info_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/copyarea/wqw_ws_get_scopes_rpc.h"
// Login, interaction answers, listings and the command-line tool.
#include "applets/webcm/wqweb/lib/rpcs/listings/wqw_enumerate_directory_contents_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/listings/wqw_enumerate_pvobs_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/listings/wqw_enumerate_sub_directories_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/listings/wqw_enumerate_types_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/listings/wqw_enumerate_view_root_sub_directories_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/listings/wqw_enumerate_views_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/listings/wqw_enumerate_vobs_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/copyarea/wqw_fetch_vobs_at_least_partially_loaded_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_get_labeltype_properties_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/service/wqw_interaction_response_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/service/wqw_login_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/service/wqw_wqtool_rpc.h"
// Baselines, streams and views.
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_enumerate_baselines_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_get_baseline_naming_template_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_get_baseline_properties_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/copyarea/wqw_get_config_spec_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_get_int_stream_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_get_promotion_levels_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_get_stream_default_delivery_target_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_get_stream_properties_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_get_view_properties_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_make_baseline_rpc.h"
// Web views, activities and credentials, deliver and rebase preparation, mastership and merges.
#include "applets/webcm/wqweb/lib/rpcs/copyarea/wqw_mkview_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_move_version_to_activity_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_owned_views_on_stream_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_prepare_deliver_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_prepare_rebase_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_request_for_mastership_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/copyarea/wqw_rmview_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_save_dir_merge_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_set_current_activity_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_set_zr_credentials_rpc.h"
// Checkouts and check-ins.
#include "applets/webcm/wqweb/lib/rpcs/checkin/wqw_checkin_atomic_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/checkin/wqw_checkin_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/checkin/wqw_checkout_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_cleanup_invisible_activity_cos_rpc.h"
// Oxa containers, the project's change-request database, activities and deliver reset.
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_create_activity_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_deliver_reset_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_enumerate_oxa_container_contents_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_finish_activity_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_get_activity_browser_params_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_get_activity_checkouts_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_get_activity_properties_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_get_acts_with_undelivered_work_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_get_current_activity_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_get_my_activities_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_get_zr_user_database_rpc.h"
// Element and version operations.
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_apply_attribute_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_apply_label_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_compare_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_describe_files_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_find_merge_candidates_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_merge_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_mk_branch_type_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_mk_label_type_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_remove_attribute_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_rm_metadata_type_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_set_activity_properties_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_set_baseline_properties_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_set_element_properties_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_set_stream_properties_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_set_version_properties_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_set_vob_properties_rpc.h"
// Operations that change a copy area: state validation, config specs and load rules, element creation,
// uncheckout, streams.
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_mkelem_fast_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_mkelem_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_mkstream_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_recommend_baseline_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/copyarea/wqw_set_config_spec_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/checkin/wqw_uncheckout_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/copyarea/wqw_validate_copy_area_state_rpc.h"

#include <cctype>
#include <cstring>
#include <memory>

#include "platform/vcstore/base/client_meters.h"

namespace {

// The request names in the order the factory compares them.
const char* const k_rpc_names[k_wqw_rpc_count] = {"WQW_WQase::apply_attribute_rpc",
                                                  "WQW_WQase::apply_label_rpc",
                                                  "WQW_WQase::checkin_rpc",
                                                  "WQW_WQase::checkin_atomic_rpc",
                                                  "WQW_WQase::checkout_rpc",
                                                  "WQW_WQase::cleanup_invisible_activity_cos_rpc",
                                                  "WQW_WqtoolRpc",
                                                  "WQW_WQase::compare_rpc",
                                                  "WQW_WQase::compute_primes_rpc",
                                                  "WQW_WQase::create_activity_rpc",
                                                  "WQW_WQase::deliver_reset_rpc",
                                                  "WQW_WQase::describe_files_rpc",
                                                  "WQW_WQase::enumerate_baselines_rpc",
                                                  "WQW_WQase::enumerate_directory_contents_rpc",
                                                  "WQW_WQase::get_pvobs_rpc",
                                                  "WQW_WQase::enumerate_sub_directories_rpc",
                                                  "WQW_WQase::enumerate_types_rpc",
                                                  "WQW_WQase::enumerate_oxa_container_contents_rpc",
                                                  "WQW_WQase::enumerate_view_root_sub_directories_rpc",
                                                  "WQW_WQase::enumerate_views_rpc",
                                                  "WQW_WQase::enumerate_vobs_rpc",
                                                  "WQW_WQase::fetch_vobs_at_least_partially_loaded_rpc",
                                                  "WQW_WQase::fetch_vtree_rpc",
                                                  "WQW_WQase::fetch_frozen_state_rpc",
                                                  "WQW_WQase::find_merge_candidates_rpc",
                                                  "WQW_WQase::finish_activity_rpc",
                                                  "WQW_WQase::get_activity_browser_params_rpc",
                                                  "WQW_WQase::get_activity_checkouts_rpc",
                                                  "WQW_WQase::get_activity_properties_rpc",
                                                  "WQW_WQase::get_acts_with_undelivered_work_rpc",
                                                  "WQW_WQase::get_baseline_naming_template_rpc",
                                                  "WQW_WQase::get_baseline_properties_rpc",
                                                  "WQW_WQase::get_base_version_rpc",
                                                  "WQW_WQase::get_wq_proj_root_rpc",
                                                  "WQW_WQase::get_wq_properties_rpc",
                                                  "WQW_WQase::get_config_spec_rpc",
                                                  "WQW_WQase::get_zr_user_database_rpc",
                                                  "WQW_WQase::get_current_activity_rpc",
                                                  "WQW_WQase::get_element_properties_rpc",
                                                  "GetGeneralProperties",
                                                  "GetHandle",
                                                  "WQW_WQase::get_history_rpc",
                                                  "WQW_WQase::get_int_stream_rpc",
                                                  "WQW_WQase::get_labeltype_properties_rpc",
                                                  "WQW_WQase::get_my_activities_rpc",
                                                  "WQW_WQase::get_oid_rpc",
                                                  "WQW_WQase::get_promotion_levels_rpc",
                                                  "WQW_WQase::get_stream_default_delivery_target_rpc",
                                                  "WQW_WQase::get_stream_properties_rpc",
                                                  "WQW_WQase::get_version_properties_rpc",
                                                  "WQW_WQase::get_version_separator_rpc",
                                                  "WQW_WQase::get_view_properties_rpc",
                                                  "WQW_WQase::get_vob_family_rpc",
                                                  "WQW_WQase::get_vob_properties_rpc",
                                                  "WQW_WQase::interaction_response_rpc",
                                                  "WQW_WQase::login_rpc",
                                                  "WQW_WQase::make_baseline_rpc",
                                                  "WQW_WQase::new_merge_rpc",
                                                  "WQW_WQase::make_branch_type_rpc",
                                                  "WQW_WQase::mkelem_rpc",
                                                  "WQW_WQase::mkelemfast_rpc",
                                                  "WQW_WQase::make_label_type_rpc",
                                                  "WQW_WQase::mkstream_rpc",
                                                  "WQW_WQase::mkview_rpc",
                                                  "WQW_WQase::move_version_to_activity_rpc",
                                                  "WQW_WQase::owned_views_on_stream_rpc",
                                                  "WQW_WQase::prepare_deliver_rpc",
                                                  "WQW_WQase::prepare_rebase_rpc",
                                                  "WQW_WQase::recommend_baseline_rpc",
                                                  "WQW_WQase::request_for_mastership_rpc",
                                                  "WQW_WQase::remove_attribute_rpc",
                                                  "WQW_WQase::remove_metadata_type_rpc",
                                                  "WQW_WQase::rmview_rpc",
                                                  "WQW_WQase::new_save_dir_merge_rpc",
                                                  "WQW_WQase::set_activity_properties_rpc",
                                                  "WQW_WQase::set_baseline_properties_rpc",
                                                  "WQW_WQase::setcs_rpc",
                                                  "WQW_WQase::set_zr_credentials_rpc",
                                                  "WQW_WQase::set_current_activity_rpc",
                                                  "WQW_WQase::set_element_properties_rpc",
                                                  "WQW_WQase::set_stream_properties_rpc",
                                                  "WQW_WQase::set_version_properties_rpc",
                                                  "WQW_WQase::set_vob_properties_rpc",
                                                  "WQW_WQase::sleep_rpc",
                                                  "WQW_WQase::timeout_randomly_rpc",
                                                  "WQW_WQase::uncheckout_rpc",
                                                  "WQW_WQase::validate_copy_area_state_rpc",
                                                  "WQW_WQase::viewinfo_rpc",
                                                  "WQW_WQase::ws_get_scopes_rpc",
                                                  "XmlEcho"};

// The request names whose class does not follow the naming rule.
const struct {
  // Has to match an entry of k_rpc_names exactly. For a name outside that table wqw_rpc_class_name
  // returns before it looks at these rows.
  const char* request_name;
  // The full class name, returned as it stands: neither "WQW_" nor "Rpc" is added to it.
  const char* class_name;
} k_class_name_exceptions[] = {
    {"WQW_WQase::cleanup_invisible_activity_cos_rpc", "WQW_CleanupInvisibleActivityCOsRpc"},
    {"WQW_WqtoolRpc", "WQW_WqtoolRpc"},
    {"WQW_WQase::get_pvobs_rpc", "WQW_EnumeratePvobsRpc"},
    {"WQW_WQase::get_wq_proj_root_rpc", "WQW_GetWQProjRootRpc"},
    {"WQW_WQase::get_wq_properties_rpc", "WQW_GetWQPropertiesRpc"},
    {"GetGeneralProperties", "WQW_GetGeneralPropertiesRpc"},
    {"GetHandle", "WQW_GetHandleRpc"},
    {"WQW_WQase::get_oid_rpc", "WQW_GetOIDRpc"},
    {"WQW_WQase::new_merge_rpc", "WQW_MergeRpc"},
    {"WQW_WQase::make_branch_type_rpc", "WQW_MkBranchTypeRpc"},
    {"WQW_WQase::mkelemfast_rpc", "WQW_MkelemFastRpc"},
    {"WQW_WQase::make_label_type_rpc", "WQW_MkLabelTypeRpc"},
    {"WQW_WQase::remove_metadata_type_rpc", "WQW_RmMetadataTypeRpc"},
    {"WQW_WQase::new_save_dir_merge_rpc", "WQW_SaveDirMergeRpc"},
    {"WQW_WQase::setcs_rpc", "WQW_SetConfigSpecRpc"},
    {"WQW_WQase::viewinfo_rpc", "WQW_ViewInfoRpc"},
    {"XmlEcho", "WQW_XmlEchoRpc"},
};

// This and the suffix are arrays and not pointers, because the lengths are taken with sizeof. That
// counts the closing zero, so 1 is subtracted: 11 characters for the prefix and 4 for the suffix.
const char k_rule_prefix[] = "WQW_WQase::";
const char k_rule_suffix[] = "_rpc";

// Every operation class of the library registers here, once, before the first lookup:
//   wqw_register_rpc<WQW_SomeOperationRpc>();
void register_operation_classes() {
  // The order of these lines does not affect which name wins, since lookup goes by the order of
  // k_rpc_names. A new operation also needs its request name in that table, with k_wqw_rpc_count
  // to match, because index_of refuses other names. It needs a row in k_class_name_exceptions when
  // the spelling rule does not give its class name.
  wqw_register_rpc<WQW_ComputePrimesRpc>();
  wqw_register_rpc<WQW_FetchFrozenStateRpc>();
  wqw_register_rpc<WQW_FetchVtreeRpc>();
  wqw_register_rpc<WQW_SleepRpc>();
  wqw_register_rpc<WQW_TimeoutRandomlyRpc>();
  wqw_register_rpc<WQW_ViewInfoRpc>();
  wqw_register_rpc<WQW_WsGetScopesRpc>();
  // Properties of objects, elements, versions and repositories; object ids, names, history, base version.
  wqw_register_rpc<WQW_GetWQPropertiesRpc>();
  wqw_register_rpc<WQW_GetElementPropertiesRpc>();
  wqw_register_rpc<WQW_GetVersionPropertiesRpc>();
  wqw_register_rpc<WQW_GetVobPropertiesRpc>();
  wqw_register_rpc<WQW_GetVobFamilyRpc>();
  // The spelling rule would turn "get_oid" into "GetOid", so the capitals of this class need a row
  // among the exceptions. The two classes with "WQ" in their names, above and below, are there for
  // the same reason.
  wqw_register_rpc<WQW_GetOIDRpc>();
  wqw_register_rpc<WQW_GetWQProjRootRpc>();
  wqw_register_rpc<WQW_GetVersionSeparatorRpc>();
  wqw_register_rpc<WQW_GetHistoryRpc>();
  wqw_register_rpc<WQW_GetBaseVersionRpc>();
  // Labels, attributes and branch types; versions to compare or merge, merge candidates, file descriptions.
  wqw_register_rpc<WQW_ApplyLabelRpc>();
  wqw_register_rpc<WQW_ApplyAttributeRpc>();
  // Property setters, label types, type removal and attribute removal.
  wqw_register_rpc<WQW_SetVobPropertiesRpc>();
  wqw_register_rpc<WQW_SetElementPropertiesRpc>();
  wqw_register_rpc<WQW_SetActivityPropertiesRpc>();
  wqw_register_rpc<WQW_SetStreamPropertiesRpc>();
  wqw_register_rpc<WQW_SetBaselinePropertiesRpc>();
  wqw_register_rpc<WQW_SetVersionPropertiesRpc>();
  wqw_register_rpc<WQW_MkLabelTypeRpc>();
  wqw_register_rpc<WQW_RmMetadataTypeRpc>();
  wqw_register_rpc<WQW_RemoveAttributeRpc>();
  wqw_register_rpc<WQW_MkBranchTypeRpc>();
  wqw_register_rpc<WQW_CompareRpc>();
  // Requested as "new_merge_rpc", not "merge_rpc"; the exceptions hold the pair.
  wqw_register_rpc<WQW_MergeRpc>();
  wqw_register_rpc<WQW_FindMergeCandidatesRpc>();
  wqw_register_rpc<WQW_DescribeFilesRpc>();
  // The XML requests.
  wqw_register_rpc<WQW_GetGeneralPropertiesRpc>();
  // The XML requests carry bare names such as "GetHandle", without the prefix and suffix that the
  // spelling rule cuts off, so all three are listed as exceptions.
  wqw_register_rpc<WQW_GetHandleRpc>();
  wqw_register_rpc<WQW_XmlEchoRpc>();
  // Login, interaction answers, listings of VOBs, views, directories and types, and the command-line tool.
  wqw_register_rpc<WQW_LoginRpc>();
  wqw_register_rpc<WQW_InteractionResponseRpc>();
  wqw_register_rpc<WQW_EnumerateVobsRpc>();
  // Requested as "get_pvobs_rpc", although its neighbours that enumerate VOBs and views have
  // request names beginning with "enumerate_".
  wqw_register_rpc<WQW_EnumeratePvobsRpc>();
  wqw_register_rpc<WQW_EnumerateViewsRpc>();
  wqw_register_rpc<WQW_FetchVobsAtLeastPartiallyLoadedRpc>();
  wqw_register_rpc<WQW_EnumerateDirectoryContentsRpc>();
  wqw_register_rpc<WQW_EnumerateSubDirectoriesRpc>();
  wqw_register_rpc<WQW_EnumerateViewRootSubDirectoriesRpc>();
  wqw_register_rpc<WQW_GetLabeltypePropertiesRpc>();
  wqw_register_rpc<WQW_EnumerateTypesRpc>();
  wqw_register_rpc<WQW_WqtoolRpc>();
  // Baselines, streams and views: their properties, the config spec, baseline creation and enumeration.
  wqw_register_rpc<WQW_GetBaselinePropertiesRpc>();
  wqw_register_rpc<WQW_GetViewPropertiesRpc>();
  wqw_register_rpc<WQW_GetConfigSpecRpc>();
  wqw_register_rpc<WQW_GetStreamPropertiesRpc>();
  wqw_register_rpc<WQW_GetStreamDefaultDeliveryTargetRpc>();
  wqw_register_rpc<WQW_GetIntStreamRpc>();
  wqw_register_rpc<WQW_MakeBaselineRpc>();
  wqw_register_rpc<WQW_GetBaselineNamingTemplateRpc>();
  wqw_register_rpc<WQW_GetPromotionLevelsRpc>();
  wqw_register_rpc<WQW_EnumerateBaselinesRpc>();
  // Web views, the current activity and change-request credentials, deliver and rebase preparation,
  // mastership requests, version moves and saved directory merges.
  wqw_register_rpc<WQW_MkviewRpc>();
  wqw_register_rpc<WQW_RmviewRpc>();
  wqw_register_rpc<WQW_OwnedViewsOnStreamRpc>();
  wqw_register_rpc<WQW_SetCurrentActivityRpc>();
  wqw_register_rpc<WQW_SetZrCredentialsRpc>();
  wqw_register_rpc<WQW_PrepareDeliverRpc>();
  wqw_register_rpc<WQW_PrepareRebaseRpc>();
  wqw_register_rpc<WQW_RequestForMastershipRpc>();
  wqw_register_rpc<WQW_MoveVersionToActivityRpc>();
  // Requested as "new_save_dir_merge_rpc", so a search for the class name in lower case does not
  // lead straight to the right request.
  wqw_register_rpc<WQW_SaveDirMergeRpc>();
  // Checkouts and check-ins.
  wqw_register_rpc<WQW_CheckoutRpc>();
  wqw_register_rpc<WQW_CheckinRpc>();
  wqw_register_rpc<WQW_CheckinAtomicRpc>();
  // The capital O in "COs" is what sets this class apart from the spelling rule, which would give
  // "Cos".
  wqw_register_rpc<WQW_CleanupInvisibleActivityCOsRpc>();
  // Oxa containers, the project's change-request database, activities and deliver reset.
  wqw_register_rpc<WQW_EnumerateOxaContainerContentsRpc>();
  wqw_register_rpc<WQW_GetZrUserDatabaseRpc>();
  wqw_register_rpc<WQW_DeliverResetRpc>();
  wqw_register_rpc<WQW_GetMyActivitiesRpc>();
  wqw_register_rpc<WQW_GetCurrentActivityRpc>();
  wqw_register_rpc<WQW_CreateActivityRpc>();
  wqw_register_rpc<WQW_FinishActivityRpc>();
  wqw_register_rpc<WQW_GetActsWithUndeliveredWorkRpc>();
  wqw_register_rpc<WQW_GetActivityPropertiesRpc>();
  wqw_register_rpc<WQW_GetActivityCheckoutsRpc>();
  wqw_register_rpc<WQW_GetActivityBrowserParamsRpc>();
  // Copy-area state validation, config specs and load rules, element creation, uncheckout and streams.
  wqw_register_rpc<WQW_ValidateCopyAreaStateRpc>();
  // Requested under the short name "setcs_rpc", while the matching read operation keeps the long
  // form "get_config_spec_rpc".
  wqw_register_rpc<WQW_SetConfigSpecRpc>();
  wqw_register_rpc<WQW_UncheckoutRpc>();
  wqw_register_rpc<WQW_MkelemRpc>();
  wqw_register_rpc<WQW_MkelemFastRpc>();
  wqw_register_rpc<WQW_MkstreamRpc>();
  wqw_register_rpc<WQW_RecommendBaselineRpc>();
}

// Runs parallel to k_rpc_names: entry i belongs to name i, so reordering the names needs no change
// here. An empty entry means that the name is known but has no class behind it, and create_rpc
// then treats it like an unknown name.
wqw_rpc_factory_t g_factories[k_wqw_rpc_count] = {};
// Tells whether the library's own classes have been put in. It is set once and not cleared again.
bool g_registered = false;

// The library's classes go in first, so a later registration of the same name replaces them.
void ensure_registered() {
  // Called at the start of the functions that read or write g_factories, so no caller has to run a
  // separate setup step first.
  if (!g_registered) {
    // Must be set before the list runs. wqw_register_rpc_factory calls this function too, so a
    // registration that reaches it from inside the list would otherwise start the list again,
    // without end.
    g_registered = true;
    register_operation_classes();
  }
}

// Returns the position shared by k_rpc_names and g_factories, or -1 for null and for a name not in
// the table. "WQW_WQase::apply_attribute_rpc" gives 0 and "WQW_WQase::checkin_rpc" gives 2.
// Callers have to test for -1 before they use the result as an index.
int index_of(const char* name) {
  // strcmp may not be given a null pointer, so this test has to come before the loop.
  if (name == nullptr) {
    return -1;
  }
  // Runs over the declared count, not over the names actually written. Were the table shorter than
  // k_wqw_rpc_count, its last entries would be null and an unknown name would carry the loop as
  // far as them.
  for (int i = 0; i < k_wqw_rpc_count; ++i) {
    // Compares the whole name with its case, so "WQW_WQase::checkin_rpc" does not match the entry
    // for "checkin_atomic_rpc", and "getHandle" is not "GetHandle".
    if (std::strcmp(k_rpc_names[i], name) == 0) {
      return i;
    }
  }
  return -1;
}

}  // namespace

// Gives null on both sides of the range, so a caller can count up from 0 until null to go through
// the names. The pointer refers to a string literal and is not to be freed.
const char* wqw_rpc_name(int i) { return i >= 0 && i < k_wqw_rpc_count ? k_rpc_names[i] : nullptr; }

// Works from the name tables alone: a known name gets its class name even when no factory is
// registered for it. An unknown name or null gives an empty string.
std::string wqw_rpc_class_name(const char* request_name) {
  // Also keeps null away from strcmp and the std::string constructor below, neither of which
  // accepts it.
  if (index_of(request_name) < 0) {
    return std::string();
  }
  // The exceptions have to be searched before the rule is applied, because some of them lack the
  // prefix the rule cuts off. "GetHandle" has 9 characters, and substr from position 11 would
  // throw std::out_of_range.
  for (const auto& e : k_class_name_exceptions) {
    if (std::strcmp(e.request_name, request_name) == 0) {
      return e.class_name;
    }
  }
  // Every other name is "WQW_WQase::" + words joined by "_" + "_rpc".
  const std::string name(request_name);
  // Keeps what lies between prefix and suffix. "WQW_WQase::apply_label_rpc" has 26 characters, so
  // this takes 26 - 11 - 4 = 11 of them from position 11: "apply_label". The subtraction is
  // unsigned and relies on the name having both ends.
  const std::string operation = name.substr(
      sizeof k_rule_prefix - 1, name.size() - (sizeof k_rule_prefix - 1) - (sizeof k_rule_suffix - 1));
  std::string out = "WQW_";
  // Starts as true so that the first letter is raised like the first letter of the later words.
  bool word_start = true;
  for (char c : operation) {
    // The underscore is dropped and only leaves its mark in word_start, so two in a row would
    // count as one.
    if (c == '_') {
      word_start = true;
      continue;
    }
    // Letters inside a word are copied as they are, which is why an abbreviation such as "oid"
    // does not come out in capitals. The cast to unsigned char is needed because toupper is
    // undefined for negative values other than EOF.
    out += word_start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    word_start = false;
  }
  // Puts back "Rpc" for the "_rpc" cut off above, so "apply_label" ends as "WQW_ApplyLabelRpc".
  return out + "Rpc";
}

// Answers whether create_rpc would find a factory for this name. Asking may itself trigger the
// registration of the library's classes.
bool wqw_rpc_is_registered(const char* request_name) {
  ensure_registered();
  const int i = index_of(request_name);
  // The range test comes first, so that -1 is not used as an index.
  return i >= 0 && g_factories[i] != nullptr;
}

// Puts a factory in the entry of a name that is already in the table; it cannot add a name. False
// means that the name is unknown or null and nothing was changed. An earlier factory is replaced
// without notice, and a null one makes the name count as unregistered again.
bool wqw_register_rpc_factory(const char* request_name, wqw_rpc_factory_t factory) {
  // Has to come before the assignment. If a caller registered its own factory first and the
  // library's list ran at a later lookup, the list would overwrite the caller's choice.
  ensure_registered();
  const int i = index_of(request_name);
  if (i < 0) {
    return false;
  }
  g_factories[i] = factory;
  return true;
}

// Builds the operation for the request without running it. The result belongs to the caller, and
// run_rpc hands it to a unique_ptr at once. The request itself must not be null, since its name is
// read without a test.
WQW_AbstractRpc* create_rpc(WQW_Request* request, void* context, WCM_MemPool* pool, WCM_Status* status,
                            std::ostream* out, WQW_WQase* facade) {
  ensure_registered();
  const int i = index_of(request->rpc_name());
  // An unknown name and a known one without a class give the same null, so a caller cannot tell
  // them apart here; wqw_rpc_name lists the known names. Neither the status nor the output is
  // touched on this path.
  if (i < 0 || g_factories[i] == nullptr) {
    return nullptr;
  }
  // The arguments are passed on unchanged and in the same order, so the factory receives the very
  // pool, status and stream that the caller later looks at.
  return g_factories[i](request, context, pool, status, out, facade);
}

// True means that an operation was found and its respond returned, not that it succeeded; the
// outcome is in the status and in what was written to out. False means that nothing ran, and the
// answer to the client is left to the caller.
bool run_rpc(WQW_Request* request, void* context, WCM_MemPool* pool, WCM_Status* status, std::ostream* out,
             WQW_WQase* facade) {
  // Frees the operation on every way out, an exception included. It is deleted through the base
  // class pointer, so WQW_AbstractRpc needs a virtual destructor for the derived parts to be
  // destroyed.
  std::unique_ptr<WQW_AbstractRpc> rpc(create_rpc(request, context, pool, status, out, facade));
  // Returns before a region is created, so unknown names leave no trace in the meters.
  if (!rpc) {
    return false;
  }
  // The region takes the request name, so the time of different operations is kept apart. Building
  // the operation has already happened and is not part of the measured stretch.
  client_meters_region_t region = client_meters_create_region(request->rpc_name());
  client_meters_enter_region(region);
  // The region is entered and left by plain calls, with no object whose destructor would leave it.
  // An exception from respond therefore has to be caught here, or the region would stay entered
  // after the request is over.
  try {
    rpc->respond();
  } catch (...) {
    client_meters_exit_region(region);
    // A bare throw passes on the same exception object with its original type, so handlers further
    // up see what respond threw.
    throw;
  }
  // Reached only when respond returned normally, since the handler above rethrows. Each enter is
  // thus matched by one exit. The operation is destroyed after this, outside the region.
  client_meters_exit_region(region);
  return true;
}
