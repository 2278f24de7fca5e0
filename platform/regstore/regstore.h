// regstore: a small configuration store in place of the Windows registry, which Linux does not have.
//
// Keys form a tree under two roots (local machine, current user); each key holds named values of a data
// type. Key and value names compare without regard to ASCII case, and key paths separate their levels with
// backslashes. Everything lives in one SQLite file: the path in the environment variable
// DUVIRAD_REGISTRY_FILE, else "$XDG_CONFIG_HOME/duvirad/registry.sqlite" (XDG_CONFIG_HOME defaulting to
// "$HOME/.config"). The file is made, owner-only, by the first write; reading a store that does not exist
// finds nothing.
//
// Every function returns a Windows error code, 0 on success.
#ifndef REGSTORE_H
#define REGSTORE_H

#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct regstore_key_s* reg_key_t;

// The two roots; they need no opening and closing them does nothing.
#define REG_ROOT_CURRENT_USER ((reg_key_t)(intptr_t)-1)
#define REG_ROOT_LOCAL_MACHINE ((reg_key_t)(intptr_t)-2)

// Access rights of a key handle: reading values and subkeys, writing values, making subkeys.
#define REG_ACCESS_QUERY_VALUE 0x0001u
#define REG_ACCESS_SET_VALUE 0x0002u
#define REG_ACCESS_CREATE_SUB_KEY 0x0004u
#define REG_ACCESS_ENUMERATE_SUB_KEYS 0x0008u
#define REG_ACCESS_READ 0x20019u
#define REG_ACCESS_WRITE 0x20006u
#define REG_ACCESS_ALL 0xf003fu

// Value data types.
#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_DWORD_BIG_ENDIAN 5u
#define REG_MULTI_SZ 7u

// The Windows error codes the store and its callers use.
#ifndef ERROR_SUCCESS
#define ERROR_SUCCESS 0L
#endif
#ifndef ERROR_FILE_NOT_FOUND
#define ERROR_FILE_NOT_FOUND 2L
#endif
#ifndef ERROR_ACCESS_DENIED
#define ERROR_ACCESS_DENIED 5L
#endif
#ifndef ERROR_INVALID_HANDLE
#define ERROR_INVALID_HANDLE 6L
#endif
#ifndef ERROR_NOT_ENOUGH_MEMORY
#define ERROR_NOT_ENOUGH_MEMORY 8L
#endif
#ifndef ERROR_INVALID_DATA
#define ERROR_INVALID_DATA 13L
#endif
#ifndef ERROR_NOT_SUPPORTED
#define ERROR_NOT_SUPPORTED 50L
#endif
#ifndef ERROR_BAD_NETPATH
#define ERROR_BAD_NETPATH 53L
#endif
#ifndef ERROR_INVALID_PARAMETER
#define ERROR_INVALID_PARAMETER 87L
#endif
#ifndef ERROR_BAD_ARGUMENTS
#define ERROR_BAD_ARGUMENTS 160L
#endif
#ifndef ERROR_MORE_DATA
#define ERROR_MORE_DATA 234L
#endif
#ifndef ERROR_NO_MORE_ITEMS
#define ERROR_NO_MORE_ITEMS 259L
#endif
#ifndef ERROR_BADDB
#define ERROR_BADDB 1009L
#endif
#ifndef ERROR_KEY_DELETED
#define ERROR_KEY_DELETED 1018L
#endif

// Opens the key at `path` below `parent` (null or empty path: the parent itself).
long reg_open_key(reg_key_t parent, const char* path, uint32_t access, reg_key_t* key);
// Opens the key at `path` below `parent`, making every level that does not exist yet.
long reg_create_key(reg_key_t parent, const char* path, uint32_t access, reg_key_t* key);
long reg_close_key(reg_key_t key);

// Reads a value. `size` gives the room in `data` and receives the value's size; without `data` only the
// size (and type) are reported. A value larger than the room gives ERROR_MORE_DATA and its size.
long reg_query_value(reg_key_t key, const char* name, uint32_t* type, void* data, uint32_t* size);
long reg_set_value(reg_key_t key, const char* name, uint32_t type, const void* data, uint32_t size);
long reg_delete_value(reg_key_t key, const char* name);
// Deletes the subkey `name` of `parent` with its values; a key that still has subkeys is refused with
// ERROR_ACCESS_DENIED.
long reg_delete_key(reg_key_t parent, const char* name);

// The subkey at `index` in name order. `name_size` gives the room in characters with the terminating
// zero and receives the length without it.
long reg_enum_key(reg_key_t key, uint32_t index, char* name, uint32_t* name_size);
// The value at `index` in the order of creation, with the same conventions for name and data.
long reg_enum_value(reg_key_t key, uint32_t index, char* name, uint32_t* name_size, uint32_t* type,
                    void* data, uint32_t* data_size);

// The time the key, its values or its list of subkeys last changed.
long reg_query_key_time(reg_key_t key, struct timespec* last_write);

// Connects to the registry of a machine: no name, or the name of this host, gives the local root back;
// other machines cannot be reached (ERROR_BAD_NETPATH).
long reg_connect_registry(const char* machine, reg_key_t root, reg_key_t* key);

#ifdef __cplusplus
}
#endif

#endif
