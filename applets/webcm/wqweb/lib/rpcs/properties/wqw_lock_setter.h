// The lock step of the property setters. The request's lock fields (LockState, LockDescription,
// LockExcludedUserCount and as many LockExcludedUser lines) are read as the lock mask selects them (bit 1 the
// state, bit 2 the description, bit 4 the excluded users); a count below 0 counts as 0 and the names are read
// line by line, never sized from the count. The change keeps what the mask leaves out: without bit 1 the
// lock state stays the current one, without bit 4 the current excluded users stay. When the change and the
// read after it succeed, the lock as it now is goes back in one part (headers "LockState", "LockedBy",
// "LockedOn", "Description").
#ifndef WQWEB_RPCS_WQW_LOCK_SETTER_H
#define WQWEB_RPCS_WQW_LOCK_SETTER_H

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"

#include <vector>

class SUM_VobObject;
class WCM_MemPool;
class WCM_Status;
class WQW_RpcResponse;

class WQW_LockSetter {
 public:
  enum { MASK_STATE = 1, MASK_DESCRIPTION = 2, MASK_EXCLUDED = 4 };

  explicit WQW_LockSetter(int mask) : mask_(mask) {}

  int mask() const { return mask_; }
  // Any of the three bits.
  bool selects_anything() const { return (mask_ & (MASK_STATE | MASK_DESCRIPTION | MASK_EXCLUDED)) != 0; }

  // Reads the fields the mask selects, in their order, through an argument reader (WQW_RpcArgs or
  // WQW_ExactArgs).
  template <class Reader>
  void read(Reader& args);

  // Through the facade's lock properties; `repository_text` names the object's repository for the facade.
  void set_by_facade(WQW_RpcResponse& response, WQW_WQase& facade, WQW_WQase::VobObjectInfo& object,
                     char* repository_text, const char* part_name, WCM_MemPool& pool, WCM_Status& status);
  // Through the lock commands, over the object's selector.
  void set_by_commands(WQW_RpcResponse& response, WQW_WQase& facade, const SUM_VobObject& object,
                       const char* part_name, WCM_MemPool& pool, WCM_Status& status);

 private:
  // The lock as the facade reads it.
  struct Current {
    int state = 0;
    char locked_by[256] = {};
    long locked_on = -1;
    char* description = nullptr;
    int exempt_count = 0;
    char (*exempt)[256] = nullptr;
  };
  static bool read_current(WQW_WQase& facade, const WQW_WQase::VobObjectInfo& object, Current& out,
                           WCM_MemPool& pool, WCM_Status& status);
  // The excluded users the change passes: the request's with bit 4, else the current ones.
  std::vector<const char*> exempt_users(const Current& current) const;
  static void write_part(WQW_RpcResponse& response, const Current& lock, const char* part_name,
                         WCM_Status& status);

  int mask_;
  int state_ = -1;
  const char* description_ = nullptr;
  std::vector<const char*> excluded_;
};

template <class Reader>
void WQW_LockSetter::read(Reader& args) {
  if ((mask_ & MASK_STATE) != 0) state_ = args.integer("LockState");
  if ((mask_ & MASK_DESCRIPTION) != 0) description_ = args.text_lines("LockDescription");
  if ((mask_ & MASK_EXCLUDED) == 0) return;
  int count = args.integer("LockExcludedUserCount");
  if (count < 0) count = 0;
  for (int i = 0; i < count && args.ok(); ++i) {
    const char* user = args.text("LockExcludedUser");
    if (user != nullptr) excluded_.push_back(user);
  }
}

#endif  // WQWEB_RPCS_WQW_LOCK_SETTER_H
