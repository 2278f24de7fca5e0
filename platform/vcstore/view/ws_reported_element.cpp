#include "platform/vcstore/view/ws_reported_element.h"

namespace vcstore {

namespace {

// The innermost report in hand (the site lock serialises every use).
WsReportedElement* g_reported = nullptr;

}  // namespace

WsReportedElement::WsReportedElement(const std::string& root, const std::string& rel)
    : root_(root), rel_(rel), outer_(g_reported) {
  g_reported = this;
}

WsReportedElement::~WsReportedElement() {
  g_reported = outer_;
  // What the enclosing report looked at may have changed meanwhile (the inner walk's observer ran).
  forget_reported_look();
}

WsReportedElement* WsReportedElement::of(const std::string& root, const std::string& rel) {
  return g_reported != nullptr && g_reported->rel_ == rel && g_reported->root_ == root ? g_reported : nullptr;
}

bool area_name_stat(const std::string& root, const std::string& rel, struct stat& st) {
  const std::string full = root + "/" + rel;
  if (path_leaves_copy_area(full, root)) return false;
  WsReportedElement* reported = WsReportedElement::of(root, rel);
  if (reported == nullptr) return ::lstat(full.c_str(), &st) == 0;
  if (reported->found_ < 0) reported->found_ = ::lstat(full.c_str(), &reported->st_) == 0 ? 1 : 0;
  if (reported->found_ == 0) return false;
  st = reported->st_;
  return true;
}

void forget_reported_look() {
  if (g_reported != nullptr) g_reported->found_ = -1;
}

}  // namespace vcstore
