// The element-make record both element-making operations hand to cmd_utl_mkelem, and the steps they share
// before the call: the checked join of the element's path, the upload's times (ModifiedTime), a missing
// folder made (IsDir), the stamp of the upload's contents (so that a trigger's change is seen), the activity
// made current. The operation then sets the flags its own form decides and calls run(). A file's text is the
// request's upload, which the making reads itself inside its hold: another client of the same view making
// the same name meanwhile changes nothing of what this request puts under control, and a refused making
// leaves the view's file as it was.
#ifndef WQWEB_RPCS_WQW_MKELEM_RECORD_H
#define WQWEB_RPCS_WQW_MKELEM_RECORD_H

#include <memory>

#include "applets/webcm/wqweb/lib/facade/wqw_file_stamp.h"
#include "platform/vcstore/cmd/cmd_mkelem.h"

class WCM_MemPool;
class WCM_Status;
class WQW_CommonActivity;
class WQW_WQase;

class WQW_MkelemRecord {
 public:
  WQW_MkelemRecord();
  WQW_MkelemRecord(const WQW_MkelemRecord&) = delete;
  WQW_MkelemRecord& operator=(const WQW_MkelemRecord&) = delete;

  // The steps before the call, each failure ending them (false, the status says why); a time that cannot be
  // set only adds wqw_rpcs 182 and 1001, which later steps overwrite.
  // `upload`: the file's text (null for a folder).
  bool prepare(const char* view_root, const char* path, bool directory, const char* upload,
               const char* eltype, const char* comment, long modified_time,
               const WQW_CommonActivity& activity, WQW_WQase& facade, WCM_MemPool& pool, WCM_Status& status);
  // Announces a series of one operation and makes the element (the status takes the result); a failure adds
  // wqw_rpcs 36 with the full path.
  void run(cmd_co_action_proc_t co_proc, void* co_data, bool single_series, WCM_Status& status);
  // A file whose contents a trigger changed during the call.
  bool contents_changed() const { return stamp_ != nullptr && stamp_->contents_changed(); }
  // In a copy area the server's copy of a file element is not kept once it is under control. Called once the
  // making landed: a refused making wrote no file, and what is at the name is another request's.
  void remove_server_copy(WQW_WQase& facade) const;

  const char* full_path() const { return full_; }
  cmd_utl_mkelem_args_t& args() { return args_; }

 private:
  char full_[1024];
  const char* paths_[1];
  cmd_utl_mkelem_args_t args_;
  std::unique_ptr<WQW_FileStamp> stamp_;
};

#endif  // WQWEB_RPCS_WQW_MKELEM_RECORD_H
