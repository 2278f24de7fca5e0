// The message catalogue "wqrpc 105" of the version-control server.
//
// Entry 0 names the catalogue and its count; entries 1 to 105 are the messages, each starting with its
// identifier, addressed by index. The entries the program raises hold their texts; the others are never
// raised, stay null and would format as "Could not locate Catalog File".
#ifndef WQRPC_WQRPC_CATALOGUE_H
#define WQRPC_WQRPC_CATALOGUE_H

namespace WqRpc {

constexpr int wqrpc_catalogue_count = 105;

extern const char* const wqrpc_catalogue[wqrpc_catalogue_count + 1];

// Indexes of the entries the program raises.
enum WqRpcMessage {
  MSG_LOGIN_FAILED = 3,          // "TXLSV0585E Attempted login failed: %s"
  MSG_EXPECTED_OBJECT = 38,      // "TXLSV0620E Expected '%s' object in dynamic_cast"
  MSG_RELOGIN_DISALLOWED = 60,   // "TXLSV0642E Attempted re-login disallowed. ..."
  MSG_FAILURE = 73,              // "TXLSV0841E '%s'": every failure text of a library call
  MSG_TMPDIR_NOT_WRITABLE = 97,  // "TXLSV0958E TMPDIR '%s' does not exist or is not writeable by this user."
};

// Indexes of the entries the resolution of targets and views raises.
enum WqRpcTargetMessage {
  MSG_VOB_NOT_FOUND = 1,              // "TXLSV0583E VOB not found: '%s'"
  MSG_VOB_OBJECT_NOT_FOUND = 2,       // "TXLSV0584E VOB object not found: '%s'"
  MSG_VIEW_NOT_FOUND = 22,            // "TXLSV0604E View not found: '%s'"
  MSG_OBJECT_NOT_IN_VIEW = 23,        // "TXLSV0605E Object '%s' not found in view '%s'"
  MSG_DYNAMIC_VIEW_NO_ZVFS = 24,      // "TXLSV0606E Dynamic view '%s' cannot be started because ..."
  MSG_DYNAMIC_VIEW_NOT_STARTED = 25,  // "TXLSV0607E Dynamic view '%s' cannot be started"
  MSG_NOT_A_DIRECTORY = 26,           // "TXLSV0608E File system object is not a directory: '%s'"
  MSG_NOT_A_FILE = 27,                // "TXLSV0609E File system object is not a file: '%s'"
  MSG_NOT_A_SLINK = 28,               // "TXLSV0610E File system object is not a symbolic link: '%s'"
  MSG_NO_VIEW_HANDLE = 29,            // "TXLSV0611E Unable to get a view handle for view '%s'"
  MSG_UNKNOWN_MTYPE = 78,             // "TXLSV0846E Unknown MTYPE."
};

// Indexes of the entries the look-up procedures raise.
enum WqRpcLookupMessage {
  MSG_MISSING_TYPE_NAME = 65,  // "TXLSV0647E Type lookup failed, missing type name."
  MSG_ZR_PROJECT_DATA = 67,    // "TXLSV0649E Error retrieving Zelvor connection and UserDb for project: %s"
  MSG_REGION_NOT_FOUND = 69,   // "TXLSV0833E Error retrieving Wiqmar registry region: %s"
  MSG_NO_PERMISSION_TO_OPEN = 104,  // "TXLSV1015E User does not have permission to open file."
};

// Indexes of the entries of interaction requests and change-request callbacks.
enum WqRpcIreqMessage {
  MSG_IREQ_NO_HANDLER = 87,  // "TXLSV0872E Unable to find interaction request handler ..."
  MSG_IREQ_INHIBITED = 89,   // "TXLSV0885E Interaction request occurred while requests are inhibited ..."
  MSG_IREQ_UNREADABLE = 90,  // "TXLSV0886E Unable to read interaction request string (%s) ..."
  MSG_IREQ_MISSING_ELEMENT = 92,  // "TXLSV0888E Unable to find required message element (%s) ..."
  MSG_IREQ_NO_SUSPENDED = 93,     // "TXLSV0889E Unable to find suspended operation ... ('%s')."
  MSG_IREQ_RESPONSE_WRITE = 94,   // "TXLSV0890E Unable to write interaction response to temporary file '%s'."
  MSG_IREQ_RESUME_FAILED = 95,    // "TXLSV0891E Unable to resume operation after interaction request ('%s')."
  MSG_IREQ_INTERNAL_SEND = 96,    // "TXLSV0892E Attempt to send internal interaction request failed ..."
  MSG_AUTOTRANSITION_SEND = 101,  // "TXLSV0933E Unable to auto-transition Zelvor record: error sending ..."
  MSG_AUTOTRANSITION_CANCEL = 102,  // "TXLSV0934E Unable to auto-transition Zelvor record: user canceled ..."
};

// Indexes of the entries make_resource raises.
enum WqRpcMakeMessage {
  MSG_MAKE_ACTIVITY_FAILED = 37,       // "TXLSV0619E Error making activity: '%s'"
  MSG_BRTYPE_PARENT_NOT_VOB = 40,      // "TXLSV0622E Error making branch type, parent resource not a VOB."
  MSG_MAKE_LBTYPE_FAILED = 41,         // "TXLSV0623E Error making label type: '%s'"
  MSG_LBTYPE_PARENT_NOT_VOB = 42,      // "TXLSV0624E Error making label type, parent resource not a VOB."
  MSG_LBTYPE_MISSING_NAME = 43,        // "TXLSV0625E Error making label type, missing type name."
  MSG_LBTYPE_SCOPE_UNSUPPORTED = 44,   // "TXLSV0626E Error making label type, scope not supported."
  MSG_MAKE_BRTYPE_FAILED = 45,         // "TXLSV0627E Error making branchtype: '%s'"
  MSG_BRTYPE_SCOPE_UNSUPPORTED = 46,   // "TXLSV0628E Error making branch type, scope not supported."
  MSG_BRTYPE_MISSING_NAME = 47,        // "TXLSV0629E Error making branch type, missing type name."
  MSG_MAKE_COMPONENT_FAILED = 49,      // "TXLSV0631E Error making component: '%s'"
  MSG_CONSTRAINT_UNSUPPORTED = 50,     // "TXLSV0632E Error making type, constraint not supported."
  MSG_MAKE_HLTYPE_FAILED = 54,         // "TXLSV0636E Error making hyperlink type: '%s'"
  MSG_HLTYPE_PARENT_NOT_VOB = 55,      // "TXLSV0637E Error making hyperlink type, parent resource not a VOB."
  MSG_HLTYPE_MISSING_NAME = 56,        // "TXLSV0638E Error making hyperlink type, missing type name."
  MSG_HLTYPE_SCOPE_UNSUPPORTED = 57,   // "TXLSV0639E Error making hyperlink type, scope not supported."
  MSG_FOLDER_PARENT_NOT_FOLDER = 61,   // "TXLSV0643E Error making project folder, parent resource not a ..."
  MSG_COMPONENT_PARENT_NOT_PVOB = 62,  // "TXLSV0644E Error making component, parent resource not a ..."
  MSG_COMPONENT_ROOT_UNRESOLVED = 63,  // "TXLSV0645E Error making component, unable to resolve ..."
  MSG_MAKE_FOLDER_FAILED = 70,         // "TXLSV0835E Error making folder: '%s'"
  MSG_ACTIVITY_IN_ZR_PROJECT = 105,    // "TXLSV1084E Creating a OXA activity in a ZR-enabled project ..."
};

}  // namespace WqRpc

#endif
