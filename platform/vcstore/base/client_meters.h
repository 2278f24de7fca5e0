// client_meters: the client metering calls. They only record what was asked, in the process; nothing is
// measured or written anywhere.
#ifndef VCSTORE_CLIENT_METERS_H
#define VCSTORE_CLIENT_METERS_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct client_meters_region_s* client_meters_region_t;

// Answers 0, or the code VCSTORE_FAIL gives this call (metering then has not started).
int client_meters_start_program(const char* name, int argc, char** argv, int flags);
int client_meters_finish_program(void);
// A region named `name`, or NULL when out of memory; regions live as long as the process.
client_meters_region_t client_meters_create_region(const char* name);
// Enter and exit answer 0; a NULL region is accepted and ignored.
int client_meters_enter_region(client_meters_region_t region);
int client_meters_exit_region(client_meters_region_t region);

#ifdef __cplusplus
}

#include <string>
#include <vector>

namespace vcstore {
// What was recorded, one line each ("start wqrpc", "enter main", ...), for tests.
std::vector<std::string> metering_record();
}  // namespace vcstore
#endif

#endif
