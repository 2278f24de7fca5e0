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

// An installation on a PostgreSQL server is named by its home folder's setting file (installation.pg): the
// libpq connection string or "service=NAME" of its database, one line, never a password (libpq's password
// file holds that). The file is the owner's alone, as the home's other files are.
std::string zr_store_pg_setting_path(const std::string& home);
// The connection string of the home's setting; false when the home has none (its installation is in
// SQLite files). Throws std::runtime_error for a setting that cannot be read or that others may read.
bool zr_store_read_pg_setting(const std::string& home, std::string& conninfo);
// Writes the setting, owner-only, replacing one there was. Throws std::runtime_error.
void zr_store_write_pg_setting(const std::string& home, const std::string& conninfo);
// Whether the home holds an installation, in files or named by its setting.
bool zr_store_has_installation(const std::string& home);

// Why the home in force holds no installation this process can open, as one line naming the setting, the
// folder and the reason (no such folder, not a folder, not readable by this user, no installation file);
// empty when nothing is wrong with the folder and its file can be read.
std::string zr_store_home_problem();
// The setting that names the home in force, for such a line: "ZRSTORE_HOME", or the default's name.
std::string zr_store_home_setting();
// Tells a wrong home once per line: on standard error and, when the server's diagnostics go to a file,
// there as well.
void zr_store_report_home_problem(const std::string& line);
// Whether a wrong home was told yet in this process.
bool zr_store_home_problem_reported();

#endif  // ZRSTORE_ZR_STORE_CONFIG_H
