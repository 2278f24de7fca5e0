// duvirad_ntregy: the product's configuration functions, which on Windows read and write the registry;
// here they keep the same keys, value types and results in the store of platform/regstore.
//
// All functions return a Windows error code (0 = success) unless said otherwise. Functions with an
// optional machine name connect to that machine first; only the local machine can be reached.
// Key paths separate their levels with backslashes.
#ifndef KESH_DUVIRAD_NTREGY_H
#define KESH_DUVIRAD_NTREGY_H

#include <stdint.h>
#include <time.h>

#include "platform/regstore/regstore.h"

#ifdef __cplusplus
extern "C" {
#endif

// The longest company, product or version-key text kept, without the terminating zero.
enum { DUVIRAD_NTREGY_NAME_MAX = 63 };

// The product parameters, in the order of the parameter table; each has its value name, root and type.
typedef enum duvirad_ntregy_param {
  NTREGY_SORVIK_REGY,
  NTREGY_REGION,
  NTREGY_INTEROP_REGION,
  NTREGY_GEOMETRY,
  NTREGY_PRODUCT_INFO_KEYS,
  NTREGY_SORVIK_MSG_HOME,
  NTREGY_PRODUCT_HOME,
  NTREGY_DISABLE_AUTOMOUNTING,
  NTREGY_NO_PERSISTENT_VOB_POPUP,
  NTREGY_LOOKUP_ONLY_FQ_NAMES,
  NTREGY_ADMINS_ARE_PRIVILEGED,
  NTREGY_WIQMAR_GROUP_NAME,
  NTREGY_LOCKMGR_CMD_LINE,
  NTREGY_SERVER_TYPE,
  NTREGY_HOST_DATA,
  NTREGY_ID_HELPER,
  NTREGY_REG_BACKUP,
  NTREGY_PERSISTENT_VOBS,
  NTREGY_RECENTLY_USED_VIEWS,
  NTREGY_RECENTLY_USED_VIEWS_MAX_LEN,
  NTREGY_USE_NON_ALPHA_DRIVES,
  NTREGY_SCC,
  NTREGY_PROJECT_ROOT,
  NTREGY_CONNECTED,
  NTREGY_VIEW_INTEROP,
  NTREGY_ENABLE_CREDMAP,
  NTREGY_DISABLE_DOMAIN_PREFIX,
  NTREGY_DISABLE_WQFS_SERVER,
  NTREGY_DISABLE_WQFS_CLIENT,
  NTREGY_WQFS_SERVER_MAX_CONNECTIONS,
  NTREGY_WQFS_SERVER_DATA_TIMEOUT,
  NTREGY_WQFS_CLIENT_MAX_DATA_RETRANSMISSIONS,
  NTREGY_WQFS_CLIENT_DATA_TIMEOUT,
  NTREGY_WQFS_CLIENT_ALLOWED_SERVER_TYPE,
  NTREGY_DOMAIN_MAPPING_ENABLED_USER,
  NTREGY_DOMAIN_MAPPING_KEYWORD_USER,
  NTREGY_INSTALL_CONFIGURATION,
  NTREGY_NETWORK_RELEASE_AREA,
  NTREGY_DISABLE_QRBD_GROUP_CHECK,
  NTREGY_LARGE_RIDS,
  NTREGY_SMTP_SERVER_HOST,
  NTREGY_WQFS_CLIENT_USE_UNSHARED_SERVER,
  NTREGY_DISALLOW_REMOTE_ADMINISTRATION,
  NTREGY_SHMEM_TOTAL_AREA_SIZE,
  NTREGY_SHMEM_MAX_NUMBER_OF_SUB_AREAS,
  NTREGY_VOB_SCHEMA_REV,
  NTREGY_CREDMAP_ALLOWED_DOMAIN_LIST,
  NTREGY_SERVER_SETUP_COMPLETE,
  NTREGY_CREDMAP_NO_ENT_TIME_TO_LIVE,
  NTREGY_HISTORY_MODE_SUFFIX,
  NTREGY_SAVED_SORVIK_REGY,
  NTREGY_ENABLE_PRIVATE_SHMEM,
  NTREGY_DOMAIN_MAPPING_ENABLED,
  NTREGY_DOMAIN_MAPPING_KEYWORD,
  NTREGY_WS_ROOT_CACHE_LIFETIME,
  NTREGY_CHECKIN_PRESERVE_TIME,
  NTREGY_CHECKOUT_PRESERVE_TIME,
  NTREGY_USE_RCL,
  NTREGY_SET_PRIMARY_GROUP_AT_LOGON,
  NTREGY_DISABLE_UNICODE_LONG_PATH,
  NTREGY_DISABLE_MINI_DUMP,
  NTREGY_MINI_DUMP_TYPE,
  NTREGY_MAIL_DOMAIN_NAME,
  NTREGY_DISABLE_GECOS,
  NTREGY_WQ_GROUP_IS_PRIVILEGED,
  NTREGY_PARAM_COUNT
} duvirad_ntregy_param_t;

// The parameters of the version-control file-system driver, each with a type and a default.
typedef enum duvirad_zvfs_param {
  NTREGY_ZVFS_ACENABLED,
  NTREGY_ZVFS_AUDITBUFSIZ,
  NTREGY_ZVFS_COWBUFSIZ,
  NTREGY_ZVFS_CTOENABLED,
  NTREGY_ZVFS_CVPFREEMAX,
  NTREGY_ZVFS_DNCDIRMAX,
  NTREGY_ZVFS_DNCENABLED,
  NTREGY_ZVFS_DNCNOENTENABLED,
  NTREGY_ZVFS_DNCNOENTMAX,
  NTREGY_ZVFS_DNCREGMAX,
  NTREGY_ZVFS_DUPLSEARCHMAX,
  NTREGY_ZVFS_IDLEVIEW_TIMEOUT,
  NTREGY_ZVFS_LARGEINIT,
  NTREGY_ZVFS_MAJOR,
  NTREGY_ZVFS_MAX_RPCDELAY,
  NTREGY_ZVFS_MNMAX,
  NTREGY_ZVFS_REBIND_DIR_ENABLE,
  NTREGY_ZVFS_REBIND_VIEW_ENABLE,
  NTREGY_ZVFS_RLENABLED,
  NTREGY_ZVFS_RVCENABLED,
  NTREGY_ZVFS_VOBFREEMAX,
  NTREGY_ZVFS_XNSUFFIX,
  NTREGY_ZVFS_LOGDIR,
  NTREGY_ZVFS_CIFLAG,
  NTREGY_ZVFS_QRBDWKP,
  NTREGY_ZVFS_DRIVE,
  NTREGY_ZVFS_LOGONACTION,
  NTREGY_ZVFS_RPCCACHE,
  NTREGY_ZVFS_VIEW_NETNAME,
  NTREGY_ZVFS_ULOGDIR,
  NTREGY_ZVFS_VIEWTAGDIROPT,
  NTREGY_ZVFS_WQCREDSCANTIME,
  NTREGY_ZVFS_RDDIRBLOCKS,
  NTREGY_ZVFS_VIEW_REBIND_TIMEOUT,
  NTREGY_ZVFS_VOBFREEMIN,
  NTREGY_ZVFS_AGE_CVP_TIME_SEC,
  NTREGY_ZVFS_CVPFREEMIN,
  NTREGY_ZVFS_VOBHASHTAB_SZ,
  NTREGY_ZVFS_CVPHASHTAB_SZ,
  NTREGY_ZVFS_DNCHASHTAB_SZ,
  NTREGY_ZVFS_THREADHASHTAB_SZ,
  NTREGY_ZVFS_PROCHASHTAB_SZ,
  NTREGY_ZVFS_OTHERHASHTAB_SZ,
  NTREGY_ZVFS_VOBFREEHASHTAB_SZ,
  NTREGY_ZVFS_LOGBUFFER_SZ,
  NTREGY_ZVFS_LOGBUFFER_WRITE_SZ,
  NTREGY_ZVFS_TOT_ALLOCATION_KUNITS,
  NTREGY_ZVFS_AVAIL_ALLOCATION_KUNITS,
  NTREGY_ZVFS_CTXT_ATIME_REFRESH,
  NTREGY_ZVFS_MINI_FILTER_MASK,
  NTREGY_ZVFS_ZVFS_VIEW_ATTACH_MUP,
  NTREGY_ZVFS_PARAM_COUNT
} duvirad_zvfs_param_t;

// General access.
// Opens a key; leading backslashes of the path are skipped; a null path gives ERROR_INVALID_PARAMETER.
long duvirad_ntregy_get_handle(reg_key_t root, const char* subkey, uint32_t access, reg_key_t* key);
// Opens the key for reading and, with a buffer, reads the value (`size`: room in, value size out). A list
// of texts gets a terminating zero after the returned length when the buffer has room for it. On success
// the open key is handed over through `key` (or closed when `key` is null).
long duvirad_ntregy_get_value(reg_key_t root, const char* subkey, const char* value_name, void* data,
                              uint32_t* size, reg_key_t* key);
// Creates the missing levels of the path, writes the value and hands the open key over as above.
long duvirad_ntregy_create_value(reg_key_t root, const char* subkey, const char* value_name, const void* data,
                                 uint32_t size, uint32_t type, reg_key_t* key);
long duvirad_ntregy_del_value(reg_key_t root, const char* subkey, const char* value_name);
// Deletes the last level of the path.
long duvirad_ntregy_del_key(reg_key_t root, const char* key_path);
// The subkey at `index`; `name_size` is the room in characters.
long duvirad_ntregy_enum_subkeys(reg_key_t key, uint32_t index, char* name, uint32_t name_size);
// The value at `index`; name and data get a terminating zero when their buffers have room for it.
long duvirad_ntregy_enum_value(reg_key_t key, uint32_t index, char* name, uint32_t* name_size, uint32_t* type,
                               void* data, uint32_t* data_size);
long duvirad_ntregy_connect_remote(const char* machine, reg_key_t root, reg_key_t* key);
long duvirad_ntregy_close_key(reg_key_t key);
// The data type of a parameter (REG_NONE for one outside the table).
uint32_t duvirad_ntregy_get_datatype(duvirad_ntregy_param_t param);
uint32_t duvirad_ntregy_get_zvfs_datatype(duvirad_zvfs_param_t param);

// Product parameters and keys. Parameters lie under the common key of their root.
long duvirad_ntregy_get_param(duvirad_ntregy_param_t param, uint32_t* size, void* buffer,
                              const char* machine);
// Writes the parameter with its table type: a text, a 32-bit number, or a list of texts ended by an empty
// text.
long duvirad_ntregy_set_param(duvirad_ntregy_param_t param, const void* data, const char* machine);
long duvirad_ntregy_del_param(duvirad_ntregy_param_t param, const char* machine);
// Values of the key <common key>\<application> of the current user.
long duvirad_ntregy_get_app_param(const char* application, const char* value_name, uint32_t* size,
                                  void* buffer, const char* machine);
// Types REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_DWORD_BIG_ENDIAN and REG_MULTI_SZ only.
long duvirad_ntregy_set_app_param(const char* application, const char* value_name, uint32_t type,
                                  const void* data, const char* machine);
long duvirad_ntregy_set_app_geometry(const char* application, long x, long y, long width, long height,
                                     const char* machine);
// ERROR_INVALID_DATA when the stored text does not hold four numbers.
long duvirad_ntregy_get_app_geometry(const char* application, long* x, long* y, long* width, long* height,
                                     const char* machine);
// "\Software\<company>[\<product>][\<version key>]" and the same without "\Software\". Both are built on
// first use and then kept: the product type must be set before.
const char* duvirad_ntregy_get_common_key(void);
const char* duvirad_ntregy_get_common_key_mfc_style(void);
// Company and product replace both when a product is given; without a product the product is emptied.
// A version key replaces the version key; without one it is emptied. Texts are cut to 63 characters.
void duvirad_ntregy_set_product_type(const char* company, const char* product, const char* version_key);
// Copies the identity into buffers of at least DUVIRAD_NTREGY_NAME_MAX + 1 bytes (null buffers are skipped).
void duvirad_ntregy_get_product_type(char* company, char* product, char* version_key);
// The last-write time of the local-machine common key.
long duvirad_ntregy_get_common_key_modtime(struct timespec* time, const char* machine);
long duvirad_ntregy_modtime_product_info_keys(struct timespec* time, const char* machine);
long duvirad_ntregy_modtime_wqrgy_keys(struct timespec* time, const char* machine);
// Stores a text of lines as the list "ProductInfoKeys", dropping characters that are not printable.
long duvirad_ntregy_update_product_info_keys(const char* text, const char* machine);
// A registry password would have to be kept in the clear: not supported (ERROR_NOT_SUPPORTED).
long duvirad_ntregy_get_rgy_passwd(char* buffer, uint32_t size, const char* machine);
long duvirad_ntregy_set_rgy_passwd(const char* password, const char* machine);
// Deletes "ServerType"; a missing value counts as success.
long duvirad_ntregy_del_rgy_svrtype(const char* machine);
// Removes the product's keys from <common key>\Security upwards, stopping below "\Software" and at the
// first level that still holds other keys.
long duvirad_ntregy_del_wiqmar_tree(const char* machine);
// The comma-separated lists "PersistentVOBs" and "RecentlyUsedViews" of the current user.
long duvirad_ntregy_add_persistent_vob(const char* vob_tag);
long duvirad_ntregy_remove_persistent_vob(const char* vob_tag);
long duvirad_ntregy_add_to_recent_views(const char* view_tag);
long duvirad_ntregy_del_from_recent_views(const char* view_tag);

// File-system parameters, under the local machine's Parameters (or InstallParameters) key of the driver.
long duvirad_ntregy_get_zvfs_param(duvirad_zvfs_param_t param, void* buffer, uint32_t* size,
                                   const char* machine);
long duvirad_ntregy_get_installed_zvfs_param(duvirad_zvfs_param_t param, void* buffer, uint32_t* size,
                                             const char* machine);
// `value` points to a text or to a 32-bit number, by the parameter's type; xnsuffix is refused with
// ERROR_BAD_ARGUMENTS.
long duvirad_ntregy_set_zvfs_param(duvirad_zvfs_param_t param, const void* value, const char* machine);
long duvirad_ntregy_del_zvfs_param(duvirad_zvfs_param_t param);
// Copies the default (a text with its zero, or 4 bytes); 1 when the buffer is too small.
long duvirad_ntregy_get_default_param(duvirad_zvfs_param_t param, void* buffer, uint32_t size);
// Writes the default into the Parameters key; xnsuffix is skipped with success.
long duvirad_ntregy_default_zvfs_param(duvirad_zvfs_param_t param, const char* machine);
// Whether the parameter's default is installed (not a Windows error code: 1 or 0).
int duvirad_ntregy_should_install_default_zvfs_param(duvirad_zvfs_param_t param);

#ifdef __cplusplus
}
#endif

#endif
