// One directory entry of a directory source. Two items are equal when their names and oids are.
#ifndef MGRS_COMPARE_MERGE_DCL_DIR_ITEM_H
#define MGRS_COMPARE_MERGE_DCL_DIR_ITEM_H

#include <cstdint>
#include <string>

enum DCL_DirItemKind { DCL_ITEM_FILE = 0, DCL_ITEM_DIR = 1, DCL_ITEM_SYMLINK = 2, DCL_ITEM_OTHER = 3 };

class DCL_DirItem {
 public:
  DCL_DirItem() = default;

  void set(const std::string& name, int kind, const std::string& user, std::uint32_t time_low,
           std::int32_t time_high, const std::string& slink);
  void get(std::string* name, int* kind, std::string* user, std::int64_t* time, std::string* slink) const;
  void assign(const DCL_DirItem& other) { *this = other; }
  // Kind 3, time 0, every string empty.
  void reset() { *this = DCL_DirItem(); }
  int equals(const DCL_DirItem& other) const { return name == other.name && oid == other.oid ? 1 : 0; }
  // Renames the item; the first name is kept as the saved name.
  void rename(const std::string& new_name);
  // Puts the saved name back.
  void restore_name();

  std::string name;
  std::string oid;
  int kind = DCL_ITEM_OTHER;
  std::string user;
  std::int64_t time = 0;
  std::string slink;
  std::string saved_name;
};

#endif
