// Where the installation lives. The setting is the folder that holds the installation file and the user
// database files beside it: ZRSTORE_HOME when set, else the folder var/zrstore under the build.
#ifndef ZRSTORE_ZR_STORE_CONFIG_H
#define ZRSTORE_ZR_STORE_CONFIG_H

#include <string>

// The folder in force: the one set by zr_store_set_home, else ZRSTORE_HOME, else the build's default.
std::string zr_store_home();
// Overrides the environment for this process (tools and tests); an empty path restores the default rule.
void zr_store_set_home(const std::string& path);
// Path of the installation file inside a home folder.
std::string zr_store_installation_path(const std::string& home);

#endif  // ZRSTORE_ZR_STORE_CONFIG_H
