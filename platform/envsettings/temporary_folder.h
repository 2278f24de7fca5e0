// The temporary folder of every program and library of the project, named by the settings TMP, TMPDIR and
// TEMP, taken in that order. Each of the three, when set, must name a folder this user may write in, or a
// server refuses to start, naming it ("TMPDIR /x: no such folder"). Read at each call.
#ifndef ENVSETTINGS_TEMPORARY_FOLDER_H
#define ENVSETTINGS_TEMPORARY_FOLDER_H

#include <string>

namespace envsettings {

// The folder the first of them that is set names, else /tmp; without a trailing "/".
std::string temporary_folder();

// The first of them that names a folder this user may write in, else /tmp when it may be written in, else
// empty; without a trailing "/". The core library's temporary files go there, passing over a setting that
// names no such folder.
std::string writable_temporary_folder();

}  // namespace envsettings

#endif  // ENVSETTINGS_TEMPORARY_FOLDER_H
