// Whether a path a client names below a view root stays in the view without following a link: the check the
// check-in operations make before they write into a view (an upload copied over an element, the files of an
// upload bundle). Stricter than WQW_WQase::get_view_pname, which lets links inside the copy area be followed.
#ifndef WQWEB_RPCS_WQW_VIEW_CONFINED_PATH_H
#define WQWEB_RPCS_WQW_VIEW_CONFINED_PATH_H

#include <cstddef>
#include <string>

// False for an empty path, an absolute one (a leading separator or a drive prefix such as "C:"), one with a
// ".." name or a name that is the copy area's metadata folder (".vcsarea": the stand-in's bookkeeping, never
// a client's), an embedded zero byte (`length` is the text's length as it arrived), or one where the view
// holds a symbolic link at any of its names (the last included). Names that do not exist yet end the walk:
// nothing beyond them can be a link.
bool wqw_view_confined_path(const char* view_root, const char* relative, size_t length);
bool wqw_view_confined_path(const char* view_root, const char* relative);

// The names of a client path below a view root joined by "/", without empty or "." names: two paths with one
// key name one element ("sample/README", "sample/./README", "sample\\README"). The list-taking operations
// refuse a key met twice.
std::string wqw_view_path_key(const char* relative);

#endif  // WQWEB_RPCS_WQW_VIEW_CONFINED_PATH_H
