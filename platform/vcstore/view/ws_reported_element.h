// While a walk's observer handles one element (ws_load.h), the calls it makes for that element look at the
// element's name in the copy area once between them: the report is a step of its own for the confinement of
// paths (copy_area_confine.h: whether the name stays inside the area once its links are followed is checked
// once), and what lstat finds at the name is kept for it. The first call that needs the look takes it; the
// others the observer makes for the same name before the walk goes on reuse it (the frozen check, the view
// object and the place of its contents, view_ws_commit.h), so that they answer from one look, as the walk's
// other facts come from one read snapshot. The look goes with the element's report: the next element, the
// next walk and every call made outside a report look afresh, so that a change another process makes to the
// name is seen by the next report; a change the server makes to names in a copy area while a report runs
// (the commit's calls) drops the look first.
#ifndef VCSTORE_WS_REPORTED_ELEMENT_H
#define VCSTORE_WS_REPORTED_ELEMENT_H

#include "platform/vcstore/view/copy_area_confine.h"

#include <sys/stat.h>

#include <string>

namespace vcstore {

// The report of the element at `rel` (below the copy-area root `root`, "/" separators) to the observer, from
// the observer's call to its return. Reports nest (an observer may walk again): the innermost one holds, and
// its end gives the enclosing one back with nothing kept. Use under the site lock, as the walk does.
class WsReportedElement {
 public:
  WsReportedElement(const std::string& root, const std::string& rel);
  ~WsReportedElement();
  WsReportedElement(const WsReportedElement&) = delete;
  WsReportedElement& operator=(const WsReportedElement&) = delete;

 private:
  friend bool area_name_stat(const std::string& root, const std::string& rel, struct stat& st);
  friend void forget_reported_look();
  // The report in hand when it is of the name `rel` below `root`; null otherwise.
  static WsReportedElement* of(const std::string& root, const std::string& rel);

  const ConfinedPathsStep step_;
  std::string root_, rel_;
  WsReportedElement* outer_;
  int found_ = -1;  // -1: not looked at yet; else whether lstat found the name
  struct stat st_ {};
};

// True, with what lstat finds, when the name stays inside the area and lstat finds it; from the report's
// look when the report in hand is of that name.
bool area_name_stat(const std::string& root, const std::string& rel, struct stat& st);
// The server changes names in a copy area while a report may run: what the report looked at goes.
void forget_reported_look();

}  // namespace vcstore

#endif  // VCSTORE_WS_REPORTED_ELEMENT_H
