// The registration functions of the 54 property handlers, one per kind of property, in the order the
// registry runs them. Each registers its names in a fixed order, does not look at the registry's answers
// and answers 0.
//
//   register_activity_handlers       activity:change-set-version-list, activity:headline, activity:stream
//   register_baseline_handlers       baseline:component, baseline:is-import, baseline:is-initial,
//                                    baseline:stream
//   register_component_handlers      component:has-root-directory-element, component:initial-baseline,
//                                    component:root-directory-element
//   register_example_handlers        example:example, example:list-valued-example
//   register_named_object_handlers   named-object:name
//   register_project_folder_handlers project-folder:is-root, project-folder:parent-folder,
//                                    project-folder:project-list, project-folder:subfolder-list
//   register_project_handlers        project:zelvor-user-database, project:integration-stream,
//                                    project:is-zelvor-enabled, project:is-single-stream,
//                                    project:modifiable-component-list, project:project-folder,
//                                    project:recommended-baseline-list, project:stream-list
//   register_stream_handlers         stream:foundation-baseline-list, stream:is-integration-stream,
//                                    stream:is-read-only, stream:parent-stream, stream:project,
//                                    stream:substream-list, stream:view-list
//   register_type_object_handlers    type-object:has-shared-mastership, type-object:scope
//   register_version_handlers        version:element, version:version-id, version:view-relative-path
//   register_view_handlers           view:tag, view:stream, view:config-spec
//   register_vob_object_handlers     vob-object:comment, vob-object:creation-date, vob-object:oid,
//                                    vob-object:vob
//   register_vob_handlers            vob:attribute-type-list, vob:branch-type-list, vob:component-list,
//                                    vob:element-type-list, vob:hyperlink-type-list, vob:is-project-vob,
//                                    vob:label-type-list, vob:root-project-folder, vob:tag,
//                                    vob:trigger-type-list
#ifndef WQWEB_PROPS_WQW_PROP_HANDLERS_H
#define WQWEB_PROPS_WQW_PROP_HANDLERS_H

int register_activity_handlers();
int register_baseline_handlers();
int register_component_handlers();
int register_example_handlers();
int register_named_object_handlers();
int register_project_folder_handlers();
int register_project_handlers();
int register_stream_handlers();
int register_type_object_handlers();
int register_version_handlers();
int register_view_handlers();
int register_vob_object_handlers();
int register_vob_handlers();

#endif  // WQWEB_PROPS_WQW_PROP_HANDLERS_H
