// credutl and sysutl: the identity of the process. On this platform a security identifier names a user or a
// group of this host; a user's fully qualified name is "<host>\<login>" (the host name without its domain
// part). The site's own users and the identity of a logged-in user come with the site store.
#ifndef VCSTORE_CREDUTL_H
#define VCSTORE_CREDUTL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Identifiers of this host's users and groups, and of the site's own users and groups.
enum { CREDUTL_SID_USER = 1, CREDUTL_SID_GROUP = 2, CREDUTL_SID_SITE_USER = 3, CREDUTL_SID_SITE_GROUP = 4 };

typedef struct credutl_sid_s {
  uint32_t kind;  // CREDUTL_SID_USER or CREDUTL_SID_GROUP
  uint32_t id;    // the host's user or group number
} credutl_sid_t;

// The process user's identifier. `which` (5 the current, 6 the process's own) and `flags` name the same
// identity here: the process never changes its user.
const credutl_sid_t* credutl_getusid(int which, int flags);
// The process's primary group.
const credutl_sid_t* credutl_getgsid(void);
// The name of a group identifier, or NULL (valid until the thread's next call).
const char* credutl_getgrsid(const credutl_sid_t* gsid);
// The process's user and primary group: 0.
int credutl_get_sid_credentials(credutl_sid_t* user, credutl_sid_t* group);
// Splits "<domain>\<user>" (or a bare user, domain empty) into its parts: 0, or 1084 when one does not fit.
int credutl_crack_fq_name(const char* name, char* domain, size_t domain_size, char* user, size_t user_size);
// 1 when `name` (bare or fully qualified) is the user in force: the logged-on identity, else the process's
// Unix user; `flags` is reserved (0).
int credutl_string_eq(const char* name, int flags);
// The text form of an identifier ("uid:<n>" or "gid:<n>"): 0, or 1084 when it does not fit.
int credutl_sid_to_str(const credutl_sid_t* sid, char* buf, size_t size);
// The names of a user and a group identifier (fully qualified user name): 0, 1002 when one is unknown,
// 1084 when one does not fit.
int credutl_sid_credentials_to_string_credentials(const credutl_sid_t* user, const credutl_sid_t* group,
                                                  char* user_name, size_t user_size, char* group_name,
                                                  size_t group_size);

// The fully qualified name of a user identifier (a site user's login), or NULL (valid until the thread's
// next call).
const char* sysutl_usid_to_user(const credutl_sid_t* usid, int flags, void* reserved);
// The name of a group identifier, or NULL (valid until the thread's next call).
const char* sysutl_gsid_to_group(const credutl_sid_t* gsid, int flags, void* reserved);
// The identifier of a user (bare or "<this host>\<login>") or group name, the site's own users and groups
// first: 0, 2 when there is none.
int sysutl_user_to_usid(const char* name, int flags, credutl_sid_t* usid);
int sysutl_group_to_gsid(const char* name, int flags, credutl_sid_t* gsid);
// This host's name (without its domain part) and the process user's login name.
const char* sysutl_myhostname(void);
const char* sysutl_myloginname(void);
const credutl_sid_t* sysutl_myusid(void);

#ifdef __cplusplus
}
#endif

#endif
