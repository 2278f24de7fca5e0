/*
 * Maps parameter names to records through a hash table whose slots hold record pointers, while
 * records, name copies and value arrays come from the request's pool. create_table() has to
 * succeed first; until then lookups and insertions give null. A value is added by getting the
 * record from find_or_create() and passing it to append().
 */
#include "applets/webcm/wqweb/lib/request/wcm_param_store.h"

#include <cstring>

#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"

cgi_entry* WCM_ParamRecord::value(int i) const {
  // An empty record rejects every index, so the union is not read before it holds a value.
  if (i < 0 || i >= count) return nullptr;
  return count == 1 ? values.one : values.many[i];
}

WCM_ParamStore::WCM_ParamStore(std::istream& in, const WCM_Variables& vars, WCM_MemPool& p)
    : input(&in), variables(vars), pool(&p), table(nullptr), status(WCM_REQUEST_NOT_PARSED) {}

WCM_ParamStore::~WCM_ParamStore() {
  if (table != nullptr) hash_delete_ht(table);
  cgi_remove_uploads(uploads);
}

bool WCM_ParamStore::create_table() {
  table = hash_str_create(23, sizeof(WCM_ParamRecord*), 0);
  return table != nullptr;
}

WCM_ParamRecord* WCM_ParamStore::find(const char* name) const {
  void* slot = nullptr;
  if (table == nullptr || name == nullptr || !hash_str_lookup(table, name, nullptr, &slot)) return nullptr;
  return *static_cast<WCM_ParamRecord**>(slot);
}

WCM_ParamRecord* WCM_ParamStore::find_or_create(const char* name, int32_t source) {
  if (table == nullptr) return nullptr;
  const char* key = nullptr;
  void* slot = nullptr;
  const int rc = hash_str_enter(table, name, &key, &slot);
  if (rc < 0) return nullptr;
  WCM_ParamRecord** record = static_cast<WCM_ParamRecord**>(slot);
  // Zero means the name was just entered and its slot needs a record. A name already present keeps
  // the source it was first given.
  if (rc == 0) {
    *record = static_cast<WCM_ParamRecord*>(pool->calloc(sizeof(WCM_ParamRecord)));
    if (*record == nullptr) {
      // Takes the name out again; otherwise a later call would find it and return a slot without a
      // record.
      hash_str_free(table, name);
      return nullptr;
    }
    (*record)->name = pool->strdup(name);
    (*record)->source = source;
  }
  return *record;
}

bool WCM_ParamStore::append(WCM_ParamRecord* record, cgi_entry* entry) {
  if (record->count == 0) {
    record->values.one = entry;
  } else {
    if (record->count == 1 || record->count == record->capacity) {
      // The second value makes an array of 4, the fifth one of 8, the ninth one of 16.
      const int32_t capacity = record->count == 1 ? 4 : record->capacity * 2;
      cgi_entry** grown = static_cast<cgi_entry**>(pool->alloc(capacity * sizeof(cgi_entry*)));
      if (grown == nullptr) return false;
      if (record->count == 1) {
        // Must be read before `many` is set below, since both share the union's storage.
        grown[0] = record->values.one;
      } else {
        std::memcpy(grown, record->values.many, record->count * sizeof(cgi_entry*));
      }
      record->values.many = grown;
      record->capacity = capacity;
    }
    record->values.many[record->count] = entry;
  }
  ++record->count;
  return true;
}

void WCM_ParamStore::remove(const char* name) {
  if (table != nullptr) hash_str_free(table, name);
}
