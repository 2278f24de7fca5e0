// Indexes of the catalogue entries that login, handles and target resolution raise.
#ifndef ZRRPC_SESSION_CATALOGUE_H
#define ZRRPC_SESSION_CATALOGUE_H

#include "server/tav/zrrpc/zrrpc_catalogue.h"

namespace ZrRpc {

enum SessionMessage {
  MSG_LOGIN_FORBIDDEN = 71,              // "TXLSV0775E This login is forbidden: %s"
  MSG_NO_DYNAMIC_LIST_DEFS = 73,         // "TXLSV0777E Cannot get dynamic list definitions: %s"
  MSG_RECORD_NOT_FOUND = 75,             // "TXLSV0779E record not found"
  MSG_FIELD_DEF_NOT_FOUND = 76,          // "TXLSV0780E field definition not found: %s"
  MSG_QUERY_NOT_FOUND = 77,              // "TXLSV0781E query object not found: %s"
  MSG_ACTION_DEF_NOT_FOUND = 78,         // "TXLSV0782E action definition not found"
  MSG_FORM_DEF_NOT_FOUND = 79,           // "TXLSV0783E form definition not found"
  MSG_HOOK_DEF_NOT_FOUND = 80,           // "TXLSV0784E hook definition not found"
  MSG_LIST_DEF_NOT_FOUND = 81,           // "TXLSV0785E List definition not found"
  MSG_RECORD_TYPE_NOT_FOUND = 82,        // "TXLSV0786E Record type not found"
  MSG_ATTACHMENT_FOLDER_NOT_FOUND = 83,  // "TXLSV0787E Attachment folder not found"
  MSG_ATTACHMENT_NOT_FOUND = 84,         // "TXLSV0788E Attachment not found"
  MSG_INSUFFICIENT_PRIVILEGE = 92,       // "TXLSV0796E Insufficient privilege: %s"
  MSG_CURRENT_USER_NOT_FOUND = 106,      // "TXLSV0810E Current user not found."
  MSG_NOT_CURRENT_USER = 107,            // "TXLSV0811E The user is not the current logged in user"
  MSG_USER_NOT_FOUND = 117,              // "TXLSV0854E User not found."
  MSG_GROUP_NOT_FOUND = 118,             // "TXLSV0855E Group not found."
  MSG_REPLICA_NOT_FOUND = 130,           // "TXLSV0905E Replica not found."
  MSG_SSO_UNSUPPORTED = 154,       // "TXLSV1055E This Duvirad instance does not support Single Sign On."
  MSG_SSO_UNKNOWN_PASSWORD = 155,  // "TXLSV1056E Unknown Single Sign On client password."
};

}  // namespace ZrRpc

#endif
