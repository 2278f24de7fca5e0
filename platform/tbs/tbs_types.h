// tbs: the identifier records of the outside version-control core libraries, as the system exchanges them.
// Both are 16-byte records in the standard UUID layout; their numeric fields are in the host's byte order.
#ifndef TBS_TYPES_H
#define TBS_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A universally unique identifier of the core libraries.
typedef struct tbs_uuid_s {
  uint32_t time_low;
  uint16_t time_mid;
  uint16_t time_hi_and_version;
  uint8_t clock_seq_hi_and_reserved;
  uint8_t clock_seq_low;
  uint8_t node[6];
} tbs_uuid_t;

// An object id of the core libraries: the same 16 bytes under another name.
typedef struct tbs_oid_s {
  tbs_uuid_t obj_uuid;
} tbs_oid_t;

#ifdef __cplusplus
}
#endif

#endif
