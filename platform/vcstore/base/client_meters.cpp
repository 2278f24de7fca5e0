/*
 * Keeps an in-process log of metering calls. Starting, finishing, entering and exiting each add a
 * line through note(), and metering_record() hands back a copy of the lines. Creating a region
 * adds no line: it stores the name, and the address of the stored entry is the handle. Lines and
 * regions share one record, guarded by one mutex.
 */
#include "platform/vcstore/base/client_meters.h"

#include "platform/vcstore/base/vcs_fail.h"

#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <vector>

struct client_meters_region_s {
  std::string name;
};

namespace {

struct Record {
  std::mutex mutex;
  std::vector<std::string> lines;
  std::deque<client_meters_region_s> regions;  // stable addresses
};

Record& record() {
  // Allocated on first use and never deleted, so calls made while the process's static objects are
  // being destroyed still find it.
  static Record* r = new Record;
  return *r;
}

void note(const std::string& line) {
  std::lock_guard<std::mutex> lock(record().mutex);
  // A long-running process keeps only the latest lines.
  if (record().lines.size() >= 1000) record().lines.erase(record().lines.begin());
  record().lines.push_back(line);
}

}  // namespace

extern "C" {

int client_meters_start_program(const char* name, int, char**, int) {
  // A code from the fail point returns before note(), so a failed start leaves no line.
  if (int code = vcstore::fail_point("client_meters_start_program")) return code;
  note(std::string("start ") + (name ? name : ""));
  return 0;
}

int client_meters_finish_program(void) {
  note("finish");
  return 0;
}

client_meters_region_t client_meters_create_region(const char* name) {
  try {
    std::lock_guard<std::mutex> lock(record().mutex);
    record().regions.push_back(client_meters_region_s{name ? name : ""});
    // push_back on a deque leaves references to its existing elements valid, so handles given out
    // earlier still point at their regions.
    return &record().regions.back();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int client_meters_enter_region(client_meters_region_t region) {
  if (region) note("enter " + region->name);
  return 0;
}

int client_meters_exit_region(client_meters_region_t region) {
  if (region) note("exit " + region->name);
  return 0;
}

}  // extern "C"

namespace vcstore {

std::vector<std::string> metering_record() {
  std::lock_guard<std::mutex> lock(record().mutex);
  return record().lines;
}

}  // namespace vcstore
