// One session of the session file: a number and keyed values in insertion order. Keys begin with "-"; the
// credential session carries "-username", "-domain" and "-unique" (the password, held in memory as given).
// Keys and values live in the store's pool; the key table is the record's own.
#ifndef WQWEB_WCM_SESSION_RECORD_H
#define WQWEB_WCM_SESSION_RECORD_H

#include <cstdint>
#include <string>

#include "platform/vcstore/base/hash.h"

class WCM_MemPool;
class WCM_SessionKey;

class WCM_SessionRecord {
 public:
  explicit WCM_SessionRecord(WCM_MemPool& pool);
  ~WCM_SessionRecord();

  // Sets a key; the same value changes nothing, a real change marks the record modified. A key that is not
  // one word beginning with "-", or a value holding a quotation mark or a line end (which would change the
  // meaning of the file's line), is refused: false.
  bool set(const char* key, const char* value);
  const char* get(const char* key) const;
  // Removes a key; `mark` makes it a change to be saved.
  void remove(const char* key, bool mark);

  // The file line of the record, without its line feed: "-session N" and each key with a non-empty value;
  // "-unique" sealed under the key (left out when it cannot be sealed).
  std::string line(const WCM_SessionKey& key) const;
  // Reads a file line into this fresh record: "" or the reason it fails. "-password" is taken as "-unique";
  // a password that does not open under the key is dropped.
  std::string read(const char* line, const WCM_SessionKey& key);

  int32_t number;
  bool credential;
  bool modified;
  bool deleted;

 private:
  WCM_SessionRecord(const WCM_SessionRecord&);
  WCM_SessionRecord& operator=(const WCM_SessionRecord&);

  hash_table_t keys_;
  WCM_MemPool* pool_;
};

#endif  // WQWEB_WCM_SESSION_RECORD_H
