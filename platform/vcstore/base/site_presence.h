// Whether the home holds a site, for a server that must never make one: the site is made by its build tool
// (vcstore_build), and a server whose setting names a folder without one says so, once, and opens nothing.
#ifndef VCSTORE_SITE_PRESENCE_H
#define VCSTORE_SITE_PRESENCE_H

#include <string>

namespace vcstore {

// Once this is on, a home without its site record is neither made nor filled, and opening the site fails
// naming why.
void require_existing_site();
bool existing_site_required();
// Empty when the home in force holds a site this process may open; else one line naming the setting, the
// path and the reason (no such folder, not a folder, not readable by this user, no site record in it).
std::string site_problem();
// Where a site problem is told (standard error unless a server names its log as well); each line once.
void set_site_problem_reporter(void (*reporter)(const std::string& line));
void report_site_problem(const std::string& line);

}  // namespace vcstore

#endif  // VCSTORE_SITE_PRESENCE_H
