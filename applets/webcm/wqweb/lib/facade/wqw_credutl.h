// A user's credentials as the web library hands them to others: its id, primary group and other groups.
#ifndef WQWEB_WQW_CREDUTL_H
#define WQWEB_WQW_CREDUTL_H

// Exported for other users of the library (through the facade's header).
class WQW_Credutl {
 public:
  WQW_Credutl();
  virtual ~WQW_Credutl();
  WQW_Credutl(const WQW_Credutl&) = delete;
  WQW_Credutl& operator=(const WQW_Credutl&) = delete;

  // Keeps the groups other than the primary one, in the order given, dropping an entry equal to the one
  // before it: 0, or 1062 (errno ENOMEM) when memory runs out.
  int init_credentials(unsigned long uid, unsigned long primary_gid, int count, const unsigned long* groups);
  // The group count for the primary group, a listed group's 0-based position, or -1.
  int has_group(unsigned long gid) const;

 private:
  unsigned long uid_;
  unsigned long primary_gid_;
  int group_count_;
  unsigned long* group_list_;  // stg_malloc
  void* second_buffer_;        // stg_malloc
};

#endif  // WQWEB_WQW_CREDUTL_H
