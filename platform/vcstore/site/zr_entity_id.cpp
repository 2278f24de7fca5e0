/*
 * Builds record identities from C strings, keeping a null pointer as empty text; without a
 * connection the database set stays empty until set_connection_name fills it.
 */
#include "platform/vcstore/site/zr_entity_id.h"

SUM_ZREntityID::SUM_ZREntityID(const char* display_name, const char* entitydef_name,
                               const char* user_database)
    : SUM_ZREntityID(display_name, entitydef_name, user_database, "") {}

SUM_ZREntityID::SUM_ZREntityID(const char* display_name, const char* entitydef_name,
                               const char* user_database, const char* connection)
    : display_name_(display_name ? display_name : ""),
      entitydef_name_(entitydef_name ? entitydef_name : ""),
      userdb_(user_database ? user_database : ""),
      dbset_(connection ? connection : "") {}
