// tbs: text forms of uuids and object ids, in lower-case hexadecimal as the core library writes them:
//   dotted (`_to_str`): "xxxxxxxx.xxxxxxxx.xxxx.xx:xx:xx:xx:xx:xx" (time_low, time_mid and time_hi, the two
//     clock bytes, the six node bytes);
//   dense (`_to_dstr`): the same 32 digits with nothing between them.
// Readers take the dotted, the dense and the dashed (8-4-4-4-12) forms, digits of either case, and nothing
// else: the whole text must be one form.
#ifndef VCSTORE_TBS_UUID_H
#define VCSTORE_TBS_UUID_H

#include "platform/tbs/tbs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { TBS_UUID_STR_SIZE = 41, TBS_UUID_DSTR_SIZE = 33 };

extern const tbs_uuid_t TBS_UUID_NULL;
extern const tbs_oid_t TBS_OID_NULL;

// Write the form into `buf` (TBS_UUID_STR_SIZE or TBS_UUID_DSTR_SIZE bytes) and answer it.
char* tbs_uuid_to_str(const tbs_uuid_t* uuid, char* buf);
char* tbs_uuid_to_dstr(const tbs_uuid_t* uuid, char* buf);
char* tbs_oid_to_str(const tbs_oid_t* oid, char* buf);
char* tbs_oid_to_dstr(const tbs_oid_t* oid, char* buf);

// Read a text in any of the forms: 0, or 1072 (the record then holds the null value).
int tbs_str_to_uuid(const char* text, tbs_uuid_t* uuid);
int tbs_uuid_from_str(const char* text, tbs_uuid_t* uuid);
int tbs_dstr_to_uuid(const char* text, tbs_uuid_t* uuid);
int tbs_str_to_oid(const char* text, tbs_oid_t* oid);
int tbs_dstr_to_oid(const char* text, tbs_oid_t* oid);

void tbs_uuid_to_oid(const tbs_uuid_t* uuid, tbs_oid_t* oid);
void tbs_oid_to_uuid(const tbs_oid_t* oid, tbs_uuid_t* uuid);
int tbs_uuid_eq(const tbs_uuid_t* a, const tbs_uuid_t* b);
int tbs_oid_eq(const tbs_oid_t* a, const tbs_oid_t* b);
// Orders ids field by field (time_low first): negative, 0 or positive.
int tbs_oid_cmp(const tbs_oid_t* a, const tbs_oid_t* b);

#ifdef __cplusplus
}
#endif

#endif
