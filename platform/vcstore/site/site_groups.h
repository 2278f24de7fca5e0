// Groups of the site's own record, as the logon of the web library checks them: whether a group exists and
// whether a user belongs to it. Groups a client names grant nothing by themselves; only these answers count.
#ifndef VCSTORE_SITE_GROUPS_H
#define VCSTORE_SITE_GROUPS_H

#ifdef __cplusplus
extern "C" {
#endif

// 1 when the site has a group of that name, else 0.
int vcs_site_group_exists(const char* group);
// 1 when the site user (login name) belongs to the group, its primary group included, else 0.
int vcs_site_user_in_group(const char* user, const char* group);

#ifdef __cplusplus
}
#endif

#endif
