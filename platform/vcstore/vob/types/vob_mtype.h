// The kinds of repository objects (mtypes) and the well-known types that tell the Oxa objects of kind 28
// apart, numbered as the object library numbers them.
#ifndef VCSTORE_VOB_MTYPE_H
#define VCSTORE_VOB_MTYPE_H

#ifdef __cplusplus
extern "C" {
#endif

typedef enum vob_mtype_e {
  VOB_MTYPE_NONE = 0,
  VOB_MTYPE_VOB = 1,
  VOB_MTYPE_DIR_ELEM = 2,
  VOB_MTYPE_DIR_VERSION = 3,
  VOB_MTYPE_FILE_ELEM = 5,
  VOB_MTYPE_SLINK = 7,
  VOB_MTYPE_FILE_VERSION = 8,
  VOB_MTYPE_HLINK = 10,
  VOB_MTYPE_BRANCH = 11,
  VOB_MTYPE_POOL = 12,
  VOB_MTYPE_ELTYPE = 13,
  VOB_MTYPE_BRTYPE = 14,
  VOB_MTYPE_ATTYPE = 15,
  VOB_MTYPE_HLTYPE = 16,
  VOB_MTYPE_TRTYPE = 17,
  VOB_MTYPE_LBTYPE = 20,
  VOB_MTYPE_REPLICA = 24,
  VOB_MTYPE_OXA_OBJECT = 28,
  VOB_MTYPE_OXA_BASELINE = 33
} vob_mtype_t;

// The well-known type of an Oxa object of kind 28 (vob_obj_find_wkobj of its type).
enum {
  VOB_WKTYPE_ACTIVITY = 34,
  VOB_WKTYPE_FOLDER = 55,
  VOB_WKTYPE_PROJECT = 56,
  VOB_WKTYPE_STREAM = 57,
  VOB_WKTYPE_COMPONENT = 61
};

#ifdef __cplusplus
}
#endif

#endif
