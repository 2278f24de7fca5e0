// Failures of the change-request object model. They are thrown by value: ZRException from the session layer
// (ZRSession, ZRAdminSession and their companions), PaMsgException from the metadata and user-data layer
// (AdSession, AdEntity, the look-up functions, the workspace).
#ifndef ZRSTORE_ZR_EXCEPTIONS_H
#define ZRSTORE_ZR_EXCEPTIONS_H

#include <string>
#include <vector>

// Message ids that callers act on, and the ids of the other failures this object model reports.
namespace zr_msg {
constexpr int kNotFound = 13224;       // the object asked for does not exist
constexpr int kConnectFailed = 13285;  // a user database could not be opened
// The public folder opened for administration by one who may not read it.
constexpr int kPermDeniedPublicFolderAdmin = 13585;
constexpr int kMissingPrivileges = 14137;  // the user may not see or do this
constexpr int kLoginRefused = 13401;       // unknown user, wrong password or inactive user
constexpr int kUnknownDbSet = 13402;       // no database set of that name is installed
constexpr int kUnknownUserDb = 13403;      // no user database of that name in the set
constexpr int kNotSubscribed = 13404;      // the user may not open that user database
constexpr int kNotLoggedOn = 13405;        // the session is not (or no longer) logged on
constexpr int kSsoRefused = 13406;         // single sign-on is off for the set or its secret differs
constexpr int kStoreFailure = 13407;       // the storage failed underneath (disk, corrupt file)
constexpr int kInvalidArgument = 13408;    // a call was given a value it cannot use
constexpr int kCreateUserDenied = 13046;   // creating a user needs the user-admin or super-user right
constexpr int kLoginInUse = 13243;         // a user of that login name exists already
constexpr int kListEditDenied = 13584;     // editing a dynamic list needs the dynamic-list-admin right
constexpr int kCommitRefused = 14008;      // a record could not be stored (no edit, invalid, name in use)
}  // namespace zr_msg

class ZRException {
 public:
  ZRException(int msg_id, std::u16string text);
  const std::u16string& GetErrorString() const { return text_; }
  int GetMsgId() const { return msg_id_; }

 private:
  int msg_id_;
  std::u16string text_;
};

class PaMessage {
 public:
  PaMessage(int id, std::u16string text);
  int GetID() const { return id_; }
  const std::u16string& GetText() const { return text_; }

 private:
  int id_;
  std::u16string text_;
};

// The ordered messages a PaMsgException carries; the first one names the failure.
class ExcpMsg {
 public:
  int GetCount() const { return static_cast<int>(messages_.size()); }
  // Null when the list is empty.
  const PaMessage* First() const { return messages_.empty() ? nullptr : &messages_.front(); }
  const PaMessage* GetAt(int index) const;
  void Add(PaMessage message) { messages_.push_back(std::move(message)); }

 private:
  std::vector<PaMessage> messages_;
};

class PaMsgException {
 public:
  PaMsgException(int msg_id, std::u16string text);
  const ExcpMsg& GetExcpMsg() const { return messages_; }
  // The texts of all messages, one per line.
  std::u16string GetMessageText() const;

 private:
  ExcpMsg messages_;
};

#endif  // ZRSTORE_ZR_EXCEPTIONS_H
