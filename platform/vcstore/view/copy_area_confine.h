// Whether a path that names a place inside a copy area stays there once its links are followed, and never
// names the area's metadata folder: that folder (".vcsarea") is the stand-in's own bookkeeping, no client
// path may reach it.
#ifndef VCSTORE_COPY_AREA_CONFINE_H
#define VCSTORE_COPY_AREA_CONFINE_H

#include <string>

namespace vcstore {

// True when `path` (absolute, either separator) resolves outside the folder `root`: through a link on the
// way that leads elsewhere, or through ".." names; or when it resolves to the metadata folder of `root` or
// anything in it. Names not yet on disk are taken as they read.
bool path_leaves_copy_area(const std::string& path, const std::string& root);

// A short step of the server (one item of a request) in which several layers check the same paths: inside it
// path_leaves_copy_area reuses an answer that a path stays inside, until the server itself changes names in
// a copy area (forget_confined_paths) or the step ends. Steps nest; the outermost one's end drops every
// answer. Open it only around work in which no one but this server is expected to change the area's names.
class ConfinedPathsStep {
 public:
  ConfinedPathsStep();
  ~ConfinedPathsStep();
  ConfinedPathsStep(const ConfinedPathsStep&) = delete;
  ConfinedPathsStep& operator=(const ConfinedPathsStep&) = delete;
};

// The server changes names on disk in a copy area (a file renamed into place, a link, folder or file made or
// removed, a name moved): the answers kept for the step in hand go. Called by every such change of the
// server, next to it (no check runs between).
void forget_confined_paths();

// True when a name of `path` (either separator, as a client wrote it: "." and ".." names are not resolved,
// so "./.vcsarea" and "a/../.vcsarea" count) is the copy areas' metadata folder. Names compare byte for
// byte, as the file system compares them.
bool names_area_metadata(const std::string& path);

}  // namespace vcstore

#endif  // VCSTORE_COPY_AREA_CONFINE_H
