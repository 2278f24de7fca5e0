// The parse state of one web request: the input it is read from, its own copy of the request's variables,
// the files its body was stored in, and the parameter table built from them on the first question
// (WCM_Request). Names and values live in the request's pool; the table itself and the upload files are
// released with the store.
#ifndef WQWEB_WCM_PARAM_STORE_H
#define WQWEB_WCM_PARAM_STORE_H

#include <cstdint>
#include <istream>

#include "applets/webcm/wqweb/lib/request/cgi_input.h"
#include "platform/vcstore/base/hash.h"

class WCM_MemPool;

// Where a parameter came from.
enum wcm_param_source {
  WCM_PARAM_CGI = 0,  // body or query string, and the request's variables
  WCM_PARAM_COOKIE = 1,
  WCM_PARAM_ENVIRONMENT = 2,  // reserved: the parser never fills it
};

// One parameter: its name and values in arrival order. A single value is held directly; from the second on
// they are held in a pool array that starts with room for 4 and doubles, the old array left in the pool.
struct WCM_ParamRecord {
  const char* name;
  int32_t source;
  int32_t count;
  int32_t capacity;  // of `many`
  union {
    cgi_entry* one;
    cgi_entry** many;
  } values;

  cgi_entry* value(int i) const;
};

// The parse status of a request; -1 (WCM_REQUEST_NOT_PARSED) until the first question.
enum WCM_RequestStatus {
  WCM_REQUEST_NOT_PARSED = -1,
  WCM_REQUEST_OK = 0,
  WCM_REQUEST_BAD_METHOD = 1,
  WCM_REQUEST_BAD_FORMAT = 2,
  WCM_REQUEST_UPLOAD_TOO_LARGE = 3,
  WCM_REQUEST_UPLOAD_FAILED = 4,
  WCM_REQUEST_NOT_CONVERTED = 5,
  WCM_REQUEST_UNSPECIFIED = 6,
};

class WCM_ParamStore {
 public:
  WCM_ParamStore(std::istream& in, const WCM_Variables& variables, WCM_MemPool& pool);
  ~WCM_ParamStore();

  // Creates the table (with 23 buckets): false when it cannot be made.
  bool create_table();
  // The record of a name, or NULL.
  WCM_ParamRecord* find(const char* name) const;
  // The record of a name, made with `source` when missing; NULL when out of memory.
  WCM_ParamRecord* find_or_create(const char* name, int32_t source);
  // Appends a value (an entry of the pool) to a record.
  bool append(WCM_ParamRecord* record, cgi_entry* entry);
  // Removes a name with its values.
  void remove(const char* name);

  std::istream* input;
  WCM_Variables variables;
  // The request's upload files, removed with the store.
  cgi_uploads uploads;
  WCM_MemPool* pool;
  hash_table_t table;  // none until parsed
  int status;

 private:
  WCM_ParamStore(const WCM_ParamStore&);
  WCM_ParamStore& operator=(const WCM_ParamStore&);
};

#endif  // WQWEB_WCM_PARAM_STORE_H
