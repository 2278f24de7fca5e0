#include "platform/vcstore/view/ws_reported_element.h"

#include "platform/vcstore/view/copy_area_confine.h"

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

void WsReportedElement::look_inside() {
  if (inside_ < 0) inside_ = path_leaves_copy_area(root_ + "/" + rel_, root_) ? 0 : 1;
}

bool area_name_leaves(const std::string& root, const std::string& rel) {
  WsReportedElement* reported = WsReportedElement::of(root, rel);
  if (reported == nullptr) return path_leaves_copy_area(root + "/" + rel, root);
  reported->look_inside();
  return reported->inside_ == 0;
}

bool area_name_stat(const std::string& root, const std::string& rel, struct stat& st) {
  WsReportedElement* reported = WsReportedElement::of(root, rel);
  const std::string full = root + "/" + rel;
  if (reported == nullptr) return !path_leaves_copy_area(full, root) && ::lstat(full.c_str(), &st) == 0;
  reported->look_inside();
  if (reported->inside_ == 0) return false;
  if (reported->found_ < 0) reported->found_ = ::lstat(full.c_str(), &reported->st_) == 0 ? 1 : 0;
  if (reported->found_ == 0) return false;
  st = reported->st_;
  return true;
}

void forget_reported_look() {
  if (g_reported == nullptr) return;
  g_reported->inside_ = -1;
  g_reported->found_ = -1;
}

}  // namespace vcstore
