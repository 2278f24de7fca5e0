// The numbered kinds of the object model: field types, record-type kinds, action types, form types,
// requiredness, hook triggers and built-in hook behaviours, workspace item types, folder permissions and
// user privileges.
#ifndef ZRSTORE_ZR_TYPES_H
#define ZRSTORE_ZR_TYPES_H

namespace zr_field_type {
constexpr int kShortString = 1;
constexpr int kMultilineString = 2;
constexpr int kInt = 3;
constexpr int kDateTime = 4;
constexpr int kReference = 5;
constexpr int kReferenceList = 6;
constexpr int kAttachmentList = 7;
constexpr int kId = 8;
constexpr int kState = 9;
constexpr int kJournal = 10;
constexpr int kDbId = 11;
constexpr int kStateType = 12;
constexpr int kRecordType = 13;
constexpr int kFloat = 14;
}  // namespace zr_field_type

namespace zr_entity_kind {
constexpr int kStateful = 1;
constexpr int kStateless = 2;
}  // namespace zr_entity_kind

namespace zr_action_type {
constexpr int kSubmit = 1;
constexpr int kModify = 2;
constexpr int kChangeState = 3;
constexpr int kDuplicate = 4;
constexpr int kUnduplicate = 5;
constexpr int kImport = 6;
constexpr int kDelete = 7;
constexpr int kBase = 8;
constexpr int kRecordScriptAlias = 9;
constexpr int kCopy = 10;
}  // namespace zr_action_type

namespace zr_form_type {
constexpr int kRecord = 1;
constexpr int kSubmit = 2;
}  // namespace zr_form_type

namespace zr_requiredness {
constexpr int kMandatory = 1;
constexpr int kOptional = 2;
constexpr int kReadOnly = 3;
}  // namespace zr_requiredness

// When a hook runs.
namespace zr_hook_trigger {
constexpr int kNamed = 1;  // on request, by name
constexpr int kFieldValueChanged = 2;
constexpr int kFieldValidation = 3;
constexpr int kFieldDefaultValue = 4;
constexpr int kActionInitialization = 5;
constexpr int kActionValidation = 6;
constexpr int kActionCommit = 7;
constexpr int kActionAccessControl = 8;
constexpr int kRecordScriptAlias = 9;  // run by an action of type record-script-alias
constexpr int kFieldChoiceList = 10;   // works out the choices of a field
}  // namespace zr_hook_trigger

// What a hook does. Hooks are never scripts: each runs one of these built-in behaviours on its target field.
namespace zr_hook_behavior {
constexpr int kSetValue = 1;        // target field := argument
constexpr int kCopyValue = 2;       // target field := value of the field the argument names
constexpr int kSetCurrentUser = 3;  // target field := login name of the session user
constexpr int kSetCurrentTime = 4;  // target field := the current time
constexpr int kClearValue = 5;      // target field := empty
constexpr int kRequireValue = 6;    // fails with the argument as text when the target field is empty
constexpr int kRefuse = 7;          // fails with the argument as text
}  // namespace zr_hook_behavior

// Type bits of a workspace item.
namespace zr_bucket_type {
constexpr unsigned kQuery = 0x1;
constexpr unsigned kChart = 0x2;
constexpr unsigned kFolder = 0x4;
constexpr unsigned kReport = 0x100;
constexpr unsigned kReportFormat = 0x200;
constexpr unsigned kDeleted = 0x400;     // an item deleted and awaiting purge; look-ups treat it as absent
constexpr unsigned kPreference = 0x800;  // a user's preference bucket; never in a folder
}  // namespace zr_bucket_type

// The two top workspace folders.
namespace zr_folder_type {
constexpr int kPublic = 1;
constexpr int kPersonal = 2;
}  // namespace zr_folder_type

namespace zr_permission {
constexpr int kNoAccess = 1;
constexpr int kReadOnly = 2;
constexpr int kReadWrite = 3;
constexpr int kReadLimited = 4;
constexpr int kChange = 5;
}  // namespace zr_permission

// How a user proves who it is.
namespace zr_auth_mode {
constexpr int kNone = 0;
constexpr int kLdap = 1;
constexpr int kStore = 2;
}  // namespace zr_auth_mode

// Rights of a user in its database set.
namespace zr_privilege {
constexpr unsigned kUserAdmin = 0x1;
constexpr unsigned kSchemaDesigner = 0x2;
constexpr unsigned kPublicFolderAdmin = 0x4;
constexpr unsigned kSqlEditor = 0x8;
constexpr unsigned kDynamicListAdmin = 0x10;
constexpr unsigned kSecurityAdmin = 0x20;
constexpr unsigned kAllUsersVisible = 0x40;
constexpr unsigned kSuperUser = 0x80;
constexpr unsigned kMultiSiteAdmin = 0x100;
constexpr unsigned kRawSqlWriter = 0x200;
constexpr unsigned kAppBuilder = 0x400;
}  // namespace zr_privilege

#endif  // ZRSTORE_ZR_TYPES_H
