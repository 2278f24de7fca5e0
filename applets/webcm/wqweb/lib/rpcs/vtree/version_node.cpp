/*
 * Reads what the two kinds of version node share from the version-control library and turns it
 * into "Name: value" lines. The readers append to a body string the caller owns, and report a
 * library failure through the node's status as well as the internal-error log. Lines appended
 * before a failure stay in the body, so the status tells whether the body is complete. The
 * activity is fetched once and kept, while merge arrows and labels are read again on each call.
 */
#include "applets/webcm/wqweb/lib/rpcs/vtree/version_node.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/vtree_int_error.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_tree.h"

namespace {

const char k_class[] = "VersionNode";
// The merge arrows are the hyperlinks of this well-known type.
constexpr int k_merge_link = 13;
constexpr int k_direction_from = 1;
constexpr int k_direction_to = 0;
// Labels are read a batch at a time.
constexpr int k_batch = 1000;

void add_line(std::string& body, const char* name, const std::string& value) {
  body += name;
  body += ": ";
  body += value;
  body += '\n';
}

}  // namespace

VersionNode::VersionNode(const SUM_Version& version, WCM_Status& status) : Node(status), version_(version) {}

VersionNode::~VersionNode() = default;

const char* VersionNode::get_name() const { return name_of(version_); }

// Keeps the library's code beside the activity, so a repeated call reports the same failure again
// instead of a null activity that would look like "none". `out` is reset before the code is
// examined, which leaves it null on both early returns.
void VersionNode::get_activity(SUM_Activity& out) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_activity");
  if (!activity_read_) {
    activity_code_ = version_.activity(activity_);
    activity_read_ = true;
  }
  out = SUM_Activity();
  if (activity_code_ == WCM_STATUS_NOT_FOUND) {
    status().set_status(WCM_STATUS_OK);
    return;
  }
  if (!status().set_status(activity_code_)) {
    VTREE_INT_ERROR();
    return;
  }
  out = activity_;
}

// An empty result has two meanings, no activity or a failed read, and just the status tells them
// apart.
std::string VersionNode::activity_selector() {
  SUM_Activity activity;
  get_activity(activity);
  if (!status().is_ok() || activity.is_null()) return std::string();
  return read_selector(activity);
}

// `direction` is used twice: it picks the arrows by the end this version is on, then tells
// obj_util which end's object to return for the line.
void VersionNode::add_merge_lines(int direction, const char* name, std::string& body) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "add_merge_lines");
  std::vector<SUM_Hyperlink> links;
  if (!status().set_status(version_.hyperlinks(k_merge_link, direction, links))) {
    VTREE_INT_ERROR();
    return;
  }
  for (const SUM_Hyperlink& link : links) {
    SUM_VobObject other;
    if (!status().set_status(link.obj_util(direction, other))) {
      VTREE_INT_ERROR();
      return;
    }
    add_line(body, name, std::to_string(static_cast<unsigned long>(other.dbid())));
  }
}

void VersionNode::add_label_lines(std::string& body) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "add_label_lines");
  // Filled by the library up to the batch size: left uninitialised.
  std::unique_ptr<vob_dbid_t[]> batch(new vob_dbid_t[k_batch]);
  unsigned long cursor = 0;
  for (;;) {
    // Every pass refills the same batch array, so the names of one batch are looked up before the
    // next call overwrites its dbids.
    int count = 0;
    if (!status().set_status(
            vob_ver_next_labels(version_.vob(), version_.dbid(), &cursor, k_batch, batch.get(), &count))) {
      VTREE_INT_ERROR();
      return;
    }
    if (cursor == 0) return;
    for (int i = 0; i < count; ++i) {
      char name[256];
      if (!status().set_status(
              vob_type_get_name(version_.vob(), batch[static_cast<size_t>(i)], sizeof name, name))) {
        VTREE_INT_ERROR();
        return;
      }
      add_line(body, "Label", name);
    }
  }
}

void VersionNode::add_body(const std::string& comment, int comment_code, std::string& body) {
  add_merge_lines(k_direction_from, "MergeChild", body);
  add_merge_lines(k_direction_to, "MergeParent", body);
  add_label_lines(body);
  // The comment comes from the creation event the creator was read from; its result counts again here.
  status().set_status(comment_code);
  // With the comment "a\n\nb\n" the loop writes "a", "" and "b" and leaves `start` at 5, the size,
  // so the final line feed adds no empty line. With "a\nb" the loop writes "a" and the test after
  // it writes "b".
  size_t start = 0;
  for (size_t end; (end = comment.find('\n', start)) != std::string::npos; start = end + 1) {
    add_line(body, "CommentLine", comment.substr(start, end - start));
  }
  if (start < comment.size()) add_line(body, "CommentLine", comment.substr(start));
}
