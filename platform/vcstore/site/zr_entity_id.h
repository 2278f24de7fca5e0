// A change-request record's identity as the integration library names it (SUM_ZREntityID), and lists of them.
#ifndef VCSTORE_ZR_ENTITY_ID_H
#define VCSTORE_ZR_ENTITY_ID_H

#include "platform/vcstore/oxa/sum_object_list.h"

#include <string>

// A change-request record: its display name ("DEFCT00000001"), record type, user database and database set.
class SUM_ZREntityID {
 public:
  SUM_ZREntityID() = default;
  // The display name, the record type and the user database; the database set is the installed set that
  // holds the user database (found at log-on).
  SUM_ZREntityID(const char* display_name, const char* entitydef_name, const char* user_database);
  SUM_ZREntityID(const char* display_name, const char* entitydef_name, const char* user_database,
                 const char* connection);
  bool is_null() const { return display_name_.empty(); }
  void set_null() { *this = SUM_ZREntityID(); }
  const char* display_name() const { return display_name_.c_str(); }
  const char* entitydef_name() const { return entitydef_name_.c_str(); }
  const char* user_database_name() const { return userdb_.c_str(); }
  const char* connection_name() const { return dbset_.c_str(); }
  void set_connection_name(const std::string& dbset) { dbset_ = dbset; }
  bool operator==(const SUM_ZREntityID& o) const {
    return display_name_ == o.display_name_ && userdb_ == o.userdb_;
  }

 private:
  std::string display_name_, entitydef_name_, userdb_, dbset_;
};

using SUM_ZREntityIDList = SUM_ObjectList<SUM_ZREntityID>;

#endif  // VCSTORE_ZR_ENTITY_ID_H
