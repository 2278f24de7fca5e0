// Names the property and naming operations make from a client's path, and the text helper of the activity
// operations:
//   - the element name of a scope: the scope followed by the version-extended naming separator, with "\."
//     between them when the scope is a repository root ("sample\.^^" names the root folder's element);
//   - whether a client path leaves its view (a ".." name, or a link on the way that leads out of the copy
//     area), which the operations refuse as an invalid argument before anything is resolved;
//   - int_to_sum_string.
#ifndef WQWEB_RPCS_WQW_RPC_NAMES_H
#define WQWEB_RPCS_WQW_RPC_NAMES_H

class SUM_String;
class WCM_Status;
class WQW_WQase;

// The suffix that makes `scope` name its element: "\.^^" for a repository root, else "^^" (the facade's
// separator). False with the status of the failing test, or 1072 when the suffix does not fit.
bool wqw_element_suffix(WQW_WQase& facade, const char* view_root, const char* scope, char (&suffix)[1024],
                        WCM_Status& status);
// The scope followed by its element suffix: false with the status, 1072 when it does not fit 1023 characters.
bool wqw_scope_element_path(WQW_WQase& facade, const char* view_root, const char* scope, char (&out)[1024],
                            WCM_Status& status);
// Whether the client path, joined to the view root, would leave the view (as WQW_WQase::get_view_pname
// refuses it with 1072); a path that is merely too long does not count here.
bool wqw_path_leaves_view(const char* view_root, const char* relative);
// Refuses the argument `name`: status 1001 and "wqw_rpcs" 0 naming it.
void wqw_refuse_argument(WCM_Status& status, const char* name);
// Sets `out` to the decimal text of `value` and returns it.
SUM_String& int_to_sum_string(SUM_String& out, int value);

#endif  // WQWEB_RPCS_WQW_RPC_NAMES_H
