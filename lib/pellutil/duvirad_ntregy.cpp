/*
 * Reads and writes configuration values in a registry reached through the reg_* calls, on this
 * machine or a named remote one. A parameter number is checked and then used as an index into a
 * table that gives the value name, the type and, for the first table, the root. The path is either
 * the common key, built once from the product identity, or a fixed zvfs service key. Parameter
 * calls pass through read_value, write_value or remove_value, which obtain the root, call the
 * path-level function and release what was opened. The comma-separated lists of VOBs and views are
 * read whole, changed in memory and written back whole.
 */
#include "lib/pellutil/duvirad_ntregy.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// One row per ordinary parameter. The same common key path is used below both roots, so
// current_user alone decides whether a value belongs to the user or to the machine.
struct ParamInfo {
  const char* value_name;
  bool current_user;  // else local machine
  uint32_t type;
};

// Rows are found by the numeric value of duvirad_ntregy_param_t, so their order must match that
// enumeration. DomainMappingEnabled and DomainMappingKeyword each appear twice, once per root, and
// are separate parameters.
const ParamInfo k_params[] = {
    {"SorvikRegy", false, REG_SZ},
    {"Region", false, REG_SZ},
    {"InteropRegion", false, REG_SZ},
    {"Geometry", false, REG_SZ},
    {"ProductInfoKeys", false, REG_MULTI_SZ},
    {"SorvikMsgHome", false, REG_SZ},
    {"ProductHome", false, REG_SZ},
    {"DisableAutomounting", false, REG_DWORD},
    {"NoPersistentVOBPopup", true, REG_DWORD},
    {"LookupOnlyFqNames", false, REG_DWORD},
    {"AdminsArePrivileged", false, REG_DWORD},
    {"WiqmarGroupName", false, REG_SZ},
    {"LockmgrCmdLine", false, REG_SZ},
    {"ServerType", false, REG_SZ},
    {"HostData", false, REG_SZ},
    {"IdHelper", false, REG_SZ},
    {"RegBackup", false, REG_SZ},
    {"PersistentVOBs", true, REG_SZ},
    {"RecentlyUsedViews", true, REG_SZ},
    {"RecentlyUsedViewsMaxLen", true, REG_DWORD},
    {"UseNonAlphaDrives", true, REG_DWORD},
    {"SCC", true, REG_SZ},
    {"ProjectRoot", false, REG_SZ},
    {"Connected", true, REG_DWORD},
    {"ViewInterop", true, REG_DWORD},
    {"EnableCredmap", false, REG_DWORD},
    {"DisableDomainPrefix", false, REG_DWORD},
    {"DisableWqfsServer", false, REG_DWORD},
    {"DisableWqfsClient", false, REG_DWORD},
    {"WqfsServerMaxConnections", false, REG_DWORD},
    {"WqfsServerDataTimeout", false, REG_DWORD},
    {"WqfsClientMaxDataRetransmissions", false, REG_DWORD},
    {"WqfsClientDataTimeout", false, REG_DWORD},
    {"WqfsClientAllowedServerType", false, REG_DWORD},
    {"DomainMappingEnabled", true, REG_DWORD},
    {"DomainMappingKeyword", true, REG_SZ},
    {"InstallConfiguration", false, REG_DWORD},
    {"NetworkReleaseArea", false, REG_SZ},
    {"DisableQrbdGroupCheck", false, REG_DWORD},
    {"LargeRIDs", false, REG_DWORD},
    {"SmtpServerHost", false, REG_SZ},
    {"WqfsClientUseUnsharedServer", false, REG_DWORD},
    {"DisallowRemoteAdministration", false, REG_DWORD},
    {"ShmemTotalAreaSize", false, REG_DWORD},
    {"ShmemMaxNumberOfSubAreas", false, REG_DWORD},
    {"VobSchemaRev", false, REG_DWORD},
    {"CredmapAllowedDomainList", false, REG_MULTI_SZ},
    {"ServerSetupComplete", false, REG_DWORD},
    {"CredmapNoEntTimeToLive", false, REG_DWORD},
    {"HistoryModeSuffix", false, REG_SZ},
    {"SavedSorvikRegy", false, REG_SZ},
    {"EnablePrivateShmem", false, REG_DWORD},
    {"DomainMappingEnabled", false, REG_DWORD},
    {"DomainMappingKeyword", false, REG_SZ},
    {"WsRootCacheLifetime", false, REG_DWORD},
    {"CheckinPreserveTime", true, REG_DWORD},
    {"CheckoutPreserveTime", true, REG_DWORD},
    {"UseRCL", false, REG_DWORD},
    {"SetPrimaryGroupAtLogon", false, REG_DWORD},
    {"DisableUnicodeLongPath", false, REG_DWORD},
    {"DisableMiniDump", false, REG_DWORD},
    {"MiniDumpType", false, REG_DWORD},
    {"MailDomainName", false, REG_SZ},
    {"DisableGecos", false, REG_DWORD},
    {"WQGroupIsPrivileged", false, REG_DWORD},
};
// This checks the number of rows only. Two swapped rows would still compile and make a parameter
// read the wrong value.
static_assert(sizeof k_params / sizeof k_params[0] == NTREGY_PARAM_COUNT, "one row per parameter");

// One row per zvfs parameter. The type decides which default counts: text_default for REG_SZ,
// number_default for REG_DWORD.
struct ZvfsInfo {
  const char* value_name;
  uint32_t type;
  const char* text_default;
  uint32_t number_default;
  bool installed;  // the default is written at installation
};

// Indexed by duvirad_zvfs_param_t, so the order matters here too. A REG_SZ row must have a text
// default, because duvirad_ntregy_get_default_param measures it with strlen and
// duvirad_ntregy_default_zvfs_param writes it.
const ZvfsInfo k_zvfs_params[] = {
    {"acenabled", REG_DWORD, nullptr, 1, false},
    {"auditbufsiz", REG_DWORD, nullptr, 16384, true},
    {"cowbufsiz", REG_DWORD, nullptr, 4096, true},
    {"ctoenabled", REG_DWORD, nullptr, 1, false},
    {"cvpfreemax", REG_DWORD, nullptr, 0, false},
    {"dncdirmax", REG_DWORD, nullptr, 0, false},
    {"dncenabled", REG_DWORD, nullptr, 1, false},
    {"dncnoentenabled", REG_DWORD, nullptr, 1, false},
    {"dncnoentmax", REG_DWORD, nullptr, 0, false},
    {"dncregmax", REG_DWORD, nullptr, 0, false},
    {"duplsearchmax", REG_DWORD, nullptr, 40, true},
    {"idleview_timeout", REG_DWORD, nullptr, 300, true},
    {"largeinit", REG_DWORD, nullptr, 1, true},
    {"major", REG_DWORD, nullptr, 200, true},
    {"max_rpcdelay", REG_DWORD, nullptr, 30, true},
    {"mnmax", REG_DWORD, nullptr, 0, false},
    {"rebind_dir_enable", REG_DWORD, nullptr, 1, true},
    {"rebind_view_enable", REG_DWORD, nullptr, 1, false},
    {"rlenabled", REG_DWORD, nullptr, 1, false},
    {"rvcenabled", REG_DWORD, nullptr, 1, false},
    {"vobfreemax", REG_DWORD, nullptr, 0, false},
    {"xnsuffix", REG_SZ, "@@", 0, false},
    {"logdir", REG_SZ, "\\DosDevices\\C:\\zvfslogs", 0, true},
    {"ciflag", REG_DWORD, nullptr, 1, true},
    {"qrbdwkp", REG_DWORD, nullptr, 371, true},
    {"drive", REG_SZ, "M", 0, true},
    {"logonaction", REG_DWORD, nullptr, 0, true},
    {"rpccache", REG_DWORD, nullptr, 0, false},
    {"view_netname", REG_SZ, "view", 0, true},
    {"ulogdir", REG_SZ, "C:\\zvfslogs", 0, true},
    {"viewtagdiropt", REG_DWORD, nullptr, 1, true},
    {"wqcredscantime", REG_DWORD, nullptr, 60, true},
    {"rddirblocks", REG_DWORD, nullptr, 0, false},
    {"view_rebind_timeout", REG_DWORD, nullptr, 7200, true},
    {"vobfreemin", REG_DWORD, nullptr, 0, false},
    {"age_cvp_time_sec", REG_DWORD, nullptr, 172800, false},
    {"cvpfreemin", REG_DWORD, nullptr, 0, false},
    {"vobhashtab_sz", REG_DWORD, nullptr, 0, false},
    {"cvphashtab_sz", REG_DWORD, nullptr, 0, false},
    {"dnchashtab_sz", REG_DWORD, nullptr, 0, false},
    {"threadhashtab_sz", REG_DWORD, nullptr, 0, false},
    {"prochashtab_sz", REG_DWORD, nullptr, 0, false},
    {"otherhashtab_sz", REG_DWORD, nullptr, 0, true},
    {"vobfreehashtab_sz", REG_DWORD, nullptr, 0, true},
    {"logbuffer_sz", REG_DWORD, nullptr, 100, true},
    {"logbuffer_write_sz", REG_DWORD, nullptr, 40, true},
    {"Tot_Allocation_kunits", REG_DWORD, nullptr, 160000, true},
    {"Avail_Allocation_kunits", REG_DWORD, nullptr, 100000, true},
    {"ctxt_atime_refresh", REG_DWORD, nullptr, 3600, false},
    {"MiniFilterMask", REG_DWORD, nullptr, 0, true},
    {"ZvfsViewAttachMup", REG_DWORD, nullptr, 0, true},
};
// As above, a missing or surplus row stops the build, but a misplaced one does not.
static_assert(sizeof k_zvfs_params / sizeof k_zvfs_params[0] == NTREGY_ZVFS_PARAM_COUNT,
              "one row per parameter");

// Setting, deleting and ordinary reading of zvfs parameters use this key, always below the local
// machine root.
const char k_zvfs_key[] = "\\SYSTEM\\CurrentControlSet\\Services\\zvfs\\Parameters";
// Holds a second set of values under the same value names. The functions here only read it,
// through duvirad_ntregy_get_installed_zvfs_param.
const char k_zvfs_installed_key[] = "\\SYSTEM\\CurrentControlSet\\Services\\zvfs\\InstallParameters";

// The longest comma-separated list of VOBs or views, in bytes with the terminating zero.
const size_t k_list_bytes = 8192;

// The cast to int matters because an enumeration may have an unsigned underlying type, for which a
// plain test against 0 would not catch a negative number. Each table lookup relies on this check
// having been made first.
bool valid(duvirad_ntregy_param_t p) { return int(p) >= 0 && p < NTREGY_PARAM_COUNT; }
bool valid(duvirad_zvfs_param_t p) { return int(p) >= 0 && p < NTREGY_ZVFS_PARAM_COUNT; }

// The product identity and the common keys made from it on first use.
struct Identity {
  // Guards all the other members while they are read, set or built.
  std::mutex lock;
  std::string company = "Sorvik";
  std::string product = "Wiqmar";
  std::string version_key = "CurrentVersion";
  // Once this is true the two keys no longer change, so a product identity set later is reported
  // by duvirad_ntregy_get_product_type but does not move the keys. Set the identity before the
  // first call that needs a key.
  bool built = false;
  // With the default identity this is \Software\Sorvik\Wiqmar\CurrentVersion.
  std::string common_key;
  // The same path without the leading \Software\, so by default Sorvik\Wiqmar\CurrentVersion.
  std::string mfc_key;
};
// The object is allocated once and never deleted, so references and pointers into its strings stay
// usable even while static objects are being destroyed at exit.
Identity& identity() {
  static Identity* id = new Identity;
  return *id;
}

// Keeps at most DUVIRAD_NTREGY_NAME_MAX characters, which bounds what
// duvirad_ntregy_get_product_type later copies out.
std::string cut(const char* text) { return std::string(text).substr(0, DUVIRAD_NTREGY_NAME_MAX); }

// Builds both keys under the lock on the first call and returns a reference to one of them. The
// reference may be used after the lock is released because a built key is not modified again.
const std::string& common_key(bool mfc_style) {
  Identity& id = identity();
  std::lock_guard<std::mutex> guard(id.lock);
  if (!id.built) {
    id.mfc_key = id.company;
    // An empty product or version part is left out together with its separator. Without a product,
    // for example, the key becomes Sorvik\CurrentVersion rather than containing a double
    // backslash.
    if (!id.product.empty()) id.mfc_key += "\\" + id.product;
    if (!id.version_key.empty()) id.mfc_key += "\\" + id.version_key;
    id.common_key = "\\Software\\" + id.mfc_key;
    id.built = true;
  }
  return mfc_style ? id.mfc_key : id.common_key;
}

std::vector<std::string> levels_of(const char* path) {
  std::vector<std::string> levels;
  std::string level;
  for (const char* p = path;; ++p) {
    // The terminating zero is treated like a separator so that the last level is stored before the
    // loop ends.
    if (*p == '\\' || *p == '\0') {
      if (!level.empty()) levels.push_back(level);
      level.clear();
      if (*p == '\0') break;
    } else {
      level += *p;
    }
  }
  return levels;
}

// The root to use for an optional machine name; closed again with `release_root`.
long machine_root(const char* machine, reg_key_t root, reg_key_t* out) {
  // Without a machine name the caller's root is used as it is. When connecting fails there is
  // nothing to release, so callers return at once.
  if (machine == nullptr) {
    *out = root;
    return ERROR_SUCCESS;
  }
  return reg_connect_registry(machine, root, out);
}

// Closes only a root that machine_root connected. The local root belongs to the caller or is a
// predefined one and must stay open.
void release_root(const char* machine, reg_key_t root) {
  if (machine != nullptr) reg_close_key(root);
}

// Size in bytes of data of the given type: a text with its zero, a number, or a list of texts up to and
// including the empty text that ends it.
uint32_t data_size(uint32_t type, const void* data) {
  const char* text = static_cast<const char*>(data);
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: return uint32_t(std::strlen(text) + 1);
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN: return 4;
    case REG_MULTI_SZ: {
      // Steps from text to text until it meets an empty one, then counts that one's zero. The
      // texts "a" and "bc" give 2 + 3 + 1 = 6 bytes, and an empty list gives 1. Data without the
      // closing empty text would be read past its end.
      size_t total = 0;
      while (text[total] != '\0') total += std::strlen(text + total) + 1;
      return uint32_t(total + 1);
    }
    // An unknown type has no known length. duvirad_ntregy_set_app_param therefore refuses such
    // types before it gets here.
    default: return 0;
  }
}

// Reads a value below a root by path, for an optional machine.
long read_value(const char* machine, reg_key_t root, const std::string& path, const char* name, void* buffer,
                uint32_t* size) {
  reg_key_t base;
  long rc = machine_root(machine, root, &base);
  if (rc != ERROR_SUCCESS) return rc;
  reg_key_t key = nullptr;
  // On entry *size is the room in the buffer, and on success it is the length of the data. A key
  // handle is requested, so on success it must be closed here; on failure duvirad_ntregy_get_value
  // has already closed it.
  rc = duvirad_ntregy_get_value(base, path.c_str(), name, buffer, size, &key);
  if (rc == ERROR_SUCCESS) reg_close_key(key);
  release_root(machine, base);
  return rc;
}

long write_value(const char* machine, reg_key_t root, const std::string& path, const char* name,
                 uint32_t type, const void* data, uint32_t size) {
  reg_key_t base;
  long rc = machine_root(machine, root, &base);
  if (rc != ERROR_SUCCESS) return rc;
  reg_key_t key = nullptr;
  // Missing levels of the path are created on the way. As in read_value, a handle is handed back
  // only on success and is then closed before the root it was opened from.
  rc = duvirad_ntregy_create_value(base, path.c_str(), name, data, size, type, &key);
  if (rc == ERROR_SUCCESS) reg_close_key(key);
  release_root(machine, base);
  return rc;
}

long remove_value(const char* machine, reg_key_t root, const std::string& path, const char* name) {
  reg_key_t base;
  long rc = machine_root(machine, root, &base);
  if (rc != ERROR_SUCCESS) return rc;
  // The path is opened, not created, so removing a value below a missing key reports the error
  // from opening it.
  rc = duvirad_ntregy_del_value(base, path.c_str(), name);
  release_root(machine, base);
  return rc;
}

// The parameter must already have passed valid, since it indexes the table directly.
reg_key_t param_root(duvirad_ntregy_param_t p) {
  return k_params[p].current_user ? REG_ROOT_CURRENT_USER : REG_ROOT_LOCAL_MACHINE;
}

std::vector<std::string> split_list(const std::string& list) {
  std::vector<std::string> entries;
  // An empty text means no entries. Without this test the loop would return one empty entry, and
  // adding a tag would then produce a list starting with a comma.
  if (list.empty()) return entries;
  size_t start = 0;
  for (;;) {
    size_t comma = list.find(',', start);
    // The text between two commas is taken as it is, so empty entries are kept and join_list
    // restores the same list. There is no escaping, so a tag must not contain a comma.
    entries.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return entries;
}

std::string join_list(const std::vector<std::string>& entries) {
  std::string list;
  // The comma goes before every entry but the first: "a" and "b" become "a,b".
  for (size_t i = 0; i < entries.size(); ++i) list += (i == 0 ? "" : ",") + entries[i];
  return list;
}

// Reads a comma-separated list parameter; a missing value is an empty list.
long read_list(duvirad_ntregy_param_t param, std::string& list) {
  // The buffer is one byte longer than the room announced in size, and that byte stays zero.
  std::vector<char> buffer(k_list_bytes + 1, '\0');
  uint32_t size = uint32_t(k_list_bytes);
  long rc = duvirad_ntregy_get_param(param, &size, buffer.data(), nullptr);
  // A user who has never stored the list is the normal first case, so it must not stop the callers
  // that add an entry.
  if (rc == ERROR_FILE_NOT_FOUND) {
    list.clear();
    return ERROR_SUCCESS;
  }
  if (rc != ERROR_SUCCESS) return rc;
  // The length is limited by size as well as by the first zero, so a value stored without its
  // terminating zero is still read correctly.
  list.assign(buffer.data(), strnlen(buffer.data(), size));
  return ERROR_SUCCESS;
}

long write_list(duvirad_ntregy_param_t param, const std::string& list) {
  return duvirad_ntregy_set_param(param, list.c_str(), nullptr);
}

// Cuts the entry `tag` (with its comma) out of a list parameter and writes the list back, also when the
// tag is not in it.
long remove_from_list(duvirad_ntregy_param_t param, const char* tag) {
  std::string list;
  long rc = read_list(param, list);
  if (rc != ERROR_SUCCESS) return rc;
  std::vector<std::string> entries = split_list(list);
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    // Only the first match is removed, and the whole entry must match: removing "b" from "ab,b,c"
    // gives "ab,c". The loop must end here because the erase makes the iterator invalid.
    if (*it == tag) {
      entries.erase(it);
      break;
    }
  }
  return write_list(param, join_list(entries));
}

// Reads the modification time of the common key below the local machine root. The three public
// functions for modification times share it, so they give the same answer for the same machine.
long common_key_modtime(struct timespec* time, const char* machine) {
  if (time == nullptr) return ERROR_INVALID_PARAMETER;
  reg_key_t base;
  long rc = machine_root(machine, REG_ROOT_LOCAL_MACHINE, &base);
  if (rc != ERROR_SUCCESS) return rc;
  reg_key_t key = nullptr;
  rc = duvirad_ntregy_get_handle(base, common_key(false).c_str(), REG_ACCESS_READ, &key);
  if (rc == ERROR_SUCCESS) {
    rc = reg_query_key_time(key, time);
    reg_close_key(key);
  }
  release_root(machine, base);
  return rc;
}

}  // namespace

extern "C" {

// Strips leading backslashes, because the keys built here begin with one while reg_open_key is
// given a path relative to the root. The caller closes the handle it gets.
long duvirad_ntregy_get_handle(reg_key_t root, const char* subkey, uint32_t access, reg_key_t* key) {
  if (subkey == nullptr) return ERROR_INVALID_PARAMETER;
  while (*subkey == '\\') ++subkey;
  return reg_open_key(root, subkey, access, key);
}

// Opens the key and reads one value from it. With a null data pointer no value is read and only
// the key is opened. On success the open key passes to the caller when key is given, who must
// close it; on failure *key is left untouched.
long duvirad_ntregy_get_value(reg_key_t root, const char* subkey, const char* value_name, void* data,
                              uint32_t* size, reg_key_t* key) {
  if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
  reg_key_t opened = nullptr;
  long rc = duvirad_ntregy_get_handle(root, subkey, REG_ACCESS_READ, &opened);
  if (rc != ERROR_SUCCESS) return rc;
  if (data != nullptr) {
    // The room must be saved first, because the query replaces *size with the length of the data.
    uint32_t room = *size;
    uint32_t type = REG_NONE;
    rc = reg_query_value(opened, value_name, &type, data, size);
    // Adds a zero after a list of texts if a byte is free, so a list stored without its final
    // empty text still ends. The added byte is not counted in *size.
    if (rc == ERROR_SUCCESS && type == REG_MULTI_SZ && *size < room) static_cast<char*>(data)[*size] = '\0';
  }
  if (rc != ERROR_SUCCESS || key == nullptr)
    reg_close_key(opened);
  else
    *key = opened;
  return rc;
}

// Sets a value, creating its path where needed. With a path that has no levels the value is set on
// the root itself, and *key then receives the root.
long duvirad_ntregy_create_value(reg_key_t root, const char* subkey, const char* value_name, const void* data,
                                 uint32_t size, uint32_t type, reg_key_t* key) {
  if (subkey == nullptr) return ERROR_INVALID_PARAMETER;
  // Existing levels are opened and the first missing level and every later one are made.
  reg_key_t current = root;
  // Once one level is missing, everything below it must be missing too, so later levels are
  // created without trying to open them first.
  bool creating = false;
  long rc = ERROR_SUCCESS;
  for (const std::string& level : levels_of(subkey)) {
    reg_key_t next = nullptr;
    if (!creating) {
      rc = reg_open_key(current, level.c_str(), REG_ACCESS_ALL, &next);
      if (rc == ERROR_FILE_NOT_FOUND) creating = true;
    }
    if (creating) rc = reg_create_key(current, level.c_str(), REG_ACCESS_ALL, &next);
    // Each parent is closed as soon as its child has been tried, so one handle at most is carried
    // forward. The comparison keeps the caller's root open. This comes before the error check so
    // that a failure leaks no parent.
    if (current != root) reg_close_key(current);
    if (rc != ERROR_SUCCESS) return rc;
    current = next;
  }
  rc = reg_set_value(current, value_name, type, data, size);
  if (rc != ERROR_SUCCESS || key == nullptr) {
    if (current != root) reg_close_key(current);
  } else {
    *key = current;
  }
  return rc;
}

long duvirad_ntregy_del_value(reg_key_t root, const char* subkey, const char* value_name) {
  reg_key_t key = nullptr;
  long rc = duvirad_ntregy_get_handle(root, subkey, REG_ACCESS_WRITE | REG_ACCESS_READ, &key);
  if (rc != ERROR_SUCCESS) return rc;
  rc = reg_delete_value(key, value_name);
  reg_close_key(key);
  return rc;
}

// Deletes the last level of the path through a handle to its parent. For \A\B\C the parent opened
// is A\B and the key deleted is C. A path without levels is refused, since it names nothing below
// the root.
long duvirad_ntregy_del_key(reg_key_t root, const char* key_path) {
  if (key_path == nullptr) return ERROR_INVALID_PARAMETER;
  std::vector<std::string> levels = levels_of(key_path);
  if (levels.empty()) return ERROR_INVALID_PARAMETER;
  std::string parent;
  for (size_t i = 0; i + 1 < levels.size(); ++i) parent += (i == 0 ? "" : "\\") + levels[i];
  reg_key_t key = nullptr;
  long rc = reg_open_key(root, parent.c_str(), REG_ACCESS_WRITE | REG_ACCESS_READ, &key);
  if (rc != ERROR_SUCCESS) return rc;
  rc = reg_delete_key(key, levels.back().c_str());
  reg_close_key(key);
  return rc;
}

// The size is passed by value, so a length stored by reg_enum_key does not reach the caller, who
// has to use the name as text.
long duvirad_ntregy_enum_subkeys(reg_key_t key, uint32_t index, char* name, uint32_t name_size) {
  return reg_enum_key(key, index, name, &name_size);
}

long duvirad_ntregy_enum_value(reg_key_t key, uint32_t index, char* name, uint32_t* name_size, uint32_t* type,
                               void* data, uint32_t* data_size) {
  uint32_t room = data_size != nullptr ? *data_size : 0;
  long rc = reg_enum_value(key, index, name, name_size, type, data, data_size);
  // Unlike duvirad_ntregy_get_value, this adds a zero for data of any type when there is room.
  // When data is given, data_size must be given too.
  if (rc == ERROR_SUCCESS && data != nullptr && *data_size < room)
    static_cast<char*>(data)[*data_size] = '\0';
  return rc;
}

long duvirad_ntregy_connect_remote(const char* machine, reg_key_t root, reg_key_t* key) {
  return reg_connect_registry(machine, root, key);
}

long duvirad_ntregy_close_key(reg_key_t key) { return reg_close_key(key); }

// An invalid number gives REG_NONE instead of an error code.
uint32_t duvirad_ntregy_get_datatype(duvirad_ntregy_param_t param) {
  return valid(param) ? k_params[param].type : REG_NONE;
}

uint32_t duvirad_ntregy_get_zvfs_datatype(duvirad_zvfs_param_t param) {
  return valid(param) ? k_zvfs_params[param].type : REG_NONE;
}

long duvirad_ntregy_get_param(duvirad_ntregy_param_t param, uint32_t* size, void* buffer,
                              const char* machine) {
  if (!valid(param) || size == nullptr || buffer == nullptr) return ERROR_INVALID_PARAMETER;
  return read_value(machine, param_root(param), common_key(false), k_params[param].value_name, buffer, size);
}

// The data must have the form its table row demands, since only its address is passed: a
// zero-terminated text, four bytes, or a list ended by an empty text. The length is worked out
// from the type.
long duvirad_ntregy_set_param(duvirad_ntregy_param_t param, const void* data, const char* machine) {
  if (!valid(param) || data == nullptr) return ERROR_INVALID_PARAMETER;
  uint32_t type = k_params[param].type;
  return write_value(machine, param_root(param), common_key(false), k_params[param].value_name, type, data,
                     data_size(type, data));
}

long duvirad_ntregy_del_param(duvirad_ntregy_param_t param, const char* machine) {
  if (!valid(param)) return ERROR_INVALID_PARAMETER;
  return remove_value(machine, param_root(param), common_key(false), k_params[param].value_name);
}

// Application values lie one level below the common key, always under the current user, for
// example \Software\Sorvik\Wiqmar\CurrentVersion\name for an application called name.
long duvirad_ntregy_get_app_param(const char* application, const char* value_name, uint32_t* size,
                                  void* buffer, const char* machine) {
  if (application == nullptr || size == nullptr || buffer == nullptr) return ERROR_INVALID_PARAMETER;
  return read_value(machine, REG_ROOT_CURRENT_USER, common_key(false) + "\\" + application, value_name,
                    buffer, size);
}

long duvirad_ntregy_set_app_param(const char* application, const char* value_name, uint32_t type,
                                  const void* data, const char* machine) {
  if (application == nullptr || data == nullptr) return ERROR_INVALID_PARAMETER;
  // These are the types whose length data_size can work out. Any other would be stored with a
  // length of 0.
  if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_DWORD && type != REG_DWORD_BIG_ENDIAN &&
      type != REG_MULTI_SZ)
    return ERROR_INVALID_PARAMETER;
  return write_value(machine, REG_ROOT_CURRENT_USER, common_key(false) + "\\" + application, value_name, type,
                     data, data_size(type, data));
}

long duvirad_ntregy_set_app_geometry(const char* application, long x, long y, long width, long height,
                                     const char* machine) {
  // Four 64-bit numbers of at most 20 characters and three spaces make 83 characters, so the text
  // cannot be cut off.
  char text[100];
  std::snprintf(text, sizeof text, "%ld %ld %ld %ld", x, y, width, height);
  return duvirad_ntregy_set_app_param(application, "Geometry", REG_SZ, text, machine);
}

long duvirad_ntregy_get_app_geometry(const char* application, long* x, long* y, long* width, long* height,
                                     const char* machine) {
  // The spare 51st byte stays zero, so sscanf finds an end even when all 50 bytes are filled.
  char text[51] = {};
  uint32_t size = 50;
  long rc = duvirad_ntregy_get_app_param(application, "Geometry", &size, text, machine);
  if (rc != ERROR_SUCCESS) return rc;
  long values[4];
  // All four numbers are parsed before any output is written, so a damaged value leaves the
  // caller's variables unchanged.
  if (std::sscanf(text, "%ld %ld %ld %ld", &values[0], &values[1], &values[2], &values[3]) != 4)
    return ERROR_INVALID_DATA;
  if (x != nullptr) *x = values[0];
  if (y != nullptr) *y = values[1];
  if (width != nullptr) *width = values[2];
  if (height != nullptr) *height = values[3];
  return ERROR_SUCCESS;
}

// The pointer leads into the shared identity and stays valid for the life of the process. The
// caller must not free it.
const char* duvirad_ntregy_get_common_key(void) { return common_key(false).c_str(); }

const char* duvirad_ntregy_get_common_key_mfc_style(void) { return common_key(true).c_str(); }

void duvirad_ntregy_set_product_type(const char* company, const char* product, const char* version_key) {
  Identity& id = identity();
  std::lock_guard<std::mutex> guard(id.lock);
  // The company is changed only together with a product. A null product clears the product and
  // ignores the company, while a null version key clears the version part in either case.
  if (product != nullptr) {
    if (company != nullptr) id.company = cut(company);
    id.product = cut(product);
  } else {
    id.product.clear();
  }
  id.version_key = version_key != nullptr ? cut(version_key) : std::string();
}

// Each buffer given must hold DUVIRAD_NTREGY_NAME_MAX characters and a terminating zero, since no
// sizes are passed. Null outputs are skipped.
void duvirad_ntregy_get_product_type(char* company, char* product, char* version_key) {
  Identity& id = identity();
  std::lock_guard<std::mutex> guard(id.lock);
  if (company != nullptr) std::strcpy(company, id.company.c_str());
  if (product != nullptr) std::strcpy(product, id.product.c_str());
  if (version_key != nullptr) std::strcpy(version_key, id.version_key.c_str());
}

long duvirad_ntregy_get_common_key_modtime(struct timespec* time, const char* machine) {
  return common_key_modtime(time, machine);
}

long duvirad_ntregy_modtime_product_info_keys(struct timespec* time, const char* machine) {
  return common_key_modtime(time, machine);
}

long duvirad_ntregy_modtime_wqrgy_keys(struct timespec* time, const char* machine) {
  return common_key_modtime(time, machine);
}

// Turns lines into a list of texts. A newline ends a text, and other unprintable characters, such
// as carriage returns, are dropped.
long duvirad_ntregy_update_product_info_keys(const char* text, const char* machine) {
  if (text == nullptr) return ERROR_INVALID_PARAMETER;
  std::string list;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\n')
      list += '\0';
    else if (std::isprint(static_cast<unsigned char>(*p)))
      list += *p;
  }
  // The first zero ends the last line and the second ends the list. "A\nB" becomes A, zero, B,
  // zero, zero, of which data_size counts 5 bytes. After a final newline there is one zero more,
  // which is not counted.
  list += '\0';
  list += '\0';
  return duvirad_ntregy_set_param(NTREGY_PRODUCT_INFO_KEYS, list.data(), machine);
}

// Passwords are not kept through this interface. The buffer is not written.
long duvirad_ntregy_get_rgy_passwd(char* /*buffer*/, uint32_t /*size*/, const char* /*machine*/) {
  return ERROR_NOT_SUPPORTED;
}

long duvirad_ntregy_set_rgy_passwd(const char* /*password*/, const char* /*machine*/) {
  return ERROR_NOT_SUPPORTED;
}

// A value or key that is already missing counts as success, so the call can be repeated.
long duvirad_ntregy_del_rgy_svrtype(const char* machine) {
  long rc = remove_value(machine, REG_ROOT_LOCAL_MACHINE, common_key(false), "ServerType");
  return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

// Deletes the Security key below the common key and then climbs, deleting each parent in turn.
// With the default identity it tries Security, CurrentVersion, Wiqmar and Sorvik, and stops at
// \Software.
long duvirad_ntregy_del_wiqmar_tree(const char* machine) {
  reg_key_t base;
  long rc = machine_root(machine, REG_ROOT_LOCAL_MACHINE, &base);
  if (rc != ERROR_SUCCESS) return rc;
  std::string path = common_key(false) + "\\Security";
  rc = ERROR_SUCCESS;
  while (path != "\\Software" && path.find('\\') != std::string::npos) {
    long step = duvirad_ntregy_del_key(base, path.c_str());
    // A refused deletion ends the climb but is not reported: rc is still ERROR_SUCCESS. A missing
    // level is passed over and its parent tried next, while any other error is returned.
    if (step == ERROR_ACCESS_DENIED) break;
    if (step != ERROR_SUCCESS && step != ERROR_FILE_NOT_FOUND) {
      rc = step;
      break;
    }
    // Going up means cutting at the last backslash. The loop condition guarantees there is one, as
    // erase would throw if rfind found none.
    path.erase(path.rfind('\\'));
  }
  release_root(machine, base);
  return rc;
}

long duvirad_ntregy_add_persistent_vob(const char* vob_tag) {
  if (vob_tag == nullptr) return ERROR_INVALID_PARAMETER;
  std::string list;
  long rc = read_list(NTREGY_PERSISTENT_VOBS, list);
  if (rc != ERROR_SUCCESS) return rc;
  std::vector<std::string> entries = split_list(list);
  for (const std::string& e : entries) {
    // A tag already in the list is a success and nothing is written, so the list keeps its order
    // and gets no duplicate.
    if (e == vob_tag) return ERROR_SUCCESS;
  }
  entries.push_back(vob_tag);
  std::string longer = join_list(entries);
  // At most 8190 characters are allowed, which with the terminating zero is 8191 bytes and fits
  // the room read_list offers. On failure the stored list is unchanged.
  if (longer.size() > k_list_bytes - 2) return ERROR_MORE_DATA;
  return write_list(NTREGY_PERSISTENT_VOBS, longer);
}

long duvirad_ntregy_remove_persistent_vob(const char* vob_tag) {
  // A null tag empties the whole list. In duvirad_ntregy_del_from_recent_views a null tag is an
  // error instead.
  if (vob_tag == nullptr) return write_list(NTREGY_PERSISTENT_VOBS, std::string());
  return remove_from_list(NTREGY_PERSISTENT_VOBS, vob_tag);
}

// Puts a view at the front of the recent list and drops the oldest entries beyond the maximum.
// With "a,b,c" and a maximum of 3, adding "b" gives "b,a,c"; with a maximum of 2 it gives "b,a".
long duvirad_ntregy_add_to_recent_views(const char* view_tag) {
  if (view_tag == nullptr) return ERROR_INVALID_PARAMETER;
  uint32_t max_entries = 0;
  uint32_t size = sizeof max_entries;
  long rc = duvirad_ntregy_get_param(NTREGY_RECENTLY_USED_VIEWS_MAX_LEN, &size, &max_entries, nullptr);
  if (rc == ERROR_FILE_NOT_FOUND) {
    // The first use stores the default of 5, so that later calls find a value.
    max_entries = 5;
    rc = duvirad_ntregy_set_param(NTREGY_RECENTLY_USED_VIEWS_MAX_LEN, &max_entries, nullptr);
  }
  if (rc != ERROR_SUCCESS) return rc;
  std::string list;
  if ((rc = read_list(NTREGY_RECENTLY_USED_VIEWS, list)) != ERROR_SUCCESS) return rc;
  std::vector<std::string> entries;
  size_t length = 0;
  auto add = [&](const std::string& tag) {
    // Counts the comma needed before every entry but the first, so length always equals the size
    // of the joined list.
    size_t longer = length + (entries.empty() ? 0 : 1) + tag.size();
    if (entries.size() >= max_entries || longer >= k_list_bytes - 1) return false;
    entries.push_back(tag);
    length = longer;
    return true;
  };
  // The new tag is added first so that older ones make way for it. If even it is refused, as with
  // a maximum of 0, an empty list is written.
  if (add(view_tag)) {
    for (const std::string& old : split_list(list)) {
      // The old copy of the tag is skipped, which moves it instead of duplicating it. The first
      // older entry that does not fit ends the loop, even if a shorter one follows.
      if (old != view_tag && !add(old)) break;
    }
  }
  return write_list(NTREGY_RECENTLY_USED_VIEWS, join_list(entries));
}

long duvirad_ntregy_del_from_recent_views(const char* view_tag) {
  if (view_tag == nullptr) return ERROR_INVALID_PARAMETER;
  return remove_from_list(NTREGY_RECENTLY_USED_VIEWS, view_tag);
}

long duvirad_ntregy_get_zvfs_param(duvirad_zvfs_param_t param, void* buffer, uint32_t* size,
                                   const char* machine) {
  if (!valid(param) || buffer == nullptr || size == nullptr) return ERROR_INVALID_PARAMETER;
  return read_value(machine, REG_ROOT_LOCAL_MACHINE, k_zvfs_key, k_zvfs_params[param].value_name, buffer,
                    size);
}

long duvirad_ntregy_get_installed_zvfs_param(duvirad_zvfs_param_t param, void* buffer, uint32_t* size,
                                             const char* machine) {
  if (!valid(param) || buffer == nullptr || size == nullptr) return ERROR_INVALID_PARAMETER;
  return read_value(machine, REG_ROOT_LOCAL_MACHINE, k_zvfs_installed_key, k_zvfs_params[param].value_name,
                    buffer, size);
}

long duvirad_ntregy_set_zvfs_param(duvirad_zvfs_param_t param, const void* value, const char* machine) {
  if (!valid(param) || value == nullptr) return ERROR_INVALID_PARAMETER;
  // This parameter cannot be changed here. Its default is still available from
  // duvirad_ntregy_get_default_param.
  if (param == NTREGY_ZVFS_XNSUFFIX) return ERROR_BAD_ARGUMENTS;
  uint32_t type = k_zvfs_params[param].type;
  return write_value(machine, REG_ROOT_LOCAL_MACHINE, k_zvfs_key, k_zvfs_params[param].value_name, type,
                     value, data_size(type, value));
}

// Works on the local machine only, as no machine name is taken.
long duvirad_ntregy_del_zvfs_param(duvirad_zvfs_param_t param) {
  if (!valid(param)) return ERROR_INVALID_PARAMETER;
  return remove_value(nullptr, REG_ROOT_LOCAL_MACHINE, k_zvfs_key, k_zvfs_params[param].value_name);
}

// Copies the default from the table without touching the registry. A buffer that is too small
// gives 1 and is not written: "view" needs 5 bytes with its zero, a number needs 4.
long duvirad_ntregy_get_default_param(duvirad_zvfs_param_t param, void* buffer, uint32_t size) {
  if (!valid(param) || buffer == nullptr) return ERROR_INVALID_PARAMETER;
  const ZvfsInfo& info = k_zvfs_params[param];
  if (info.type == REG_SZ) {
    size_t needed = std::strlen(info.text_default) + 1;
    if (size < needed) return 1;
    std::memcpy(buffer, info.text_default, needed);
  } else {
    if (size < sizeof info.number_default) return 1;
    std::memcpy(buffer, &info.number_default, sizeof info.number_default);
  }
  return ERROR_SUCCESS;
}

long duvirad_ntregy_default_zvfs_param(duvirad_zvfs_param_t param, const char* machine) {
  if (!valid(param)) return ERROR_INVALID_PARAMETER;
  // The setter would refuse this parameter, so it is reported as done. A caller that resets every
  // parameter in turn then meets no error here.
  if (param == NTREGY_ZVFS_XNSUFFIX) return ERROR_SUCCESS;
  const ZvfsInfo& info = k_zvfs_params[param];
  // The setter wants the text itself for REG_SZ but the address of the number for REG_DWORD. Both
  // point into the constant table.
  const void* value = info.type == REG_SZ ? static_cast<const void*>(info.text_default)
                                          : static_cast<const void*>(&info.number_default);
  return duvirad_ntregy_set_zvfs_param(param, value, machine);
}

// Gives 0 for an invalid number as well as for a parameter whose default is not written at
// installation.
int duvirad_ntregy_should_install_default_zvfs_param(duvirad_zvfs_param_t param) {
  return valid(param) && k_zvfs_params[param].installed ? 1 : 0;
}

}  // extern "C"
