// A version of the version tree: what the checked-in and the checked-out version share. Both parts end with
// the same body, a line for each of, in this order:
//
//   MergeChild: <dbid>        a merge arrow leaving the version (the dbid of its other end)
//   MergeParent: <dbid>       a merge arrow arriving at it
//   Label: <label type>       a label on the version
//   CommentLine: <text>       each line of the comment of the version's creation event (none for an empty
//                             comment; an empty line inside it gives an empty value, a last line feed none)
#ifndef WQWEB_RPCS_VTREE_VERSION_NODE_H
#define WQWEB_RPCS_VTREE_VERSION_NODE_H

#include <string>

#include "applets/webcm/wqweb/lib/rpcs/vtree/node.h"
#include "platform/vcstore/oxa/sum_oxa.h"

class VersionNode : public Node {
 public:
  ~VersionNode() override;

  bool is_branch() const override { return false; }
  vob_dbid_t get_dbid() const override { return version_.dbid(); }
  const char* get_name() const override;
  virtual bool is_checkout() const = 0;

  // The version's activity, null when it has none (no error); another failure sets the status. Read once.
  void get_activity(SUM_Activity& out);

 protected:
  VersionNode(const SUM_Version& version, WCM_Status& status);

  // The activity's selector, empty when the version has none.
  std::string activity_selector();
  // The body's lines; `comment` and `comment_code` come from the creation event read for the creator.
  void add_body(const std::string& comment, int comment_code, std::string& body);

  SUM_Version version_;

 private:
  void add_merge_lines(int direction, const char* name, std::string& body);
  void add_label_lines(std::string& body);

  bool activity_read_ = false;
  int activity_code_ = 0;
  SUM_Activity activity_;
};

#endif  // WQWEB_RPCS_VTREE_VERSION_NODE_H
