// The one way a failure travels inside the stand-in: an exception carrying the result code. Entry points
// turn it back into the code with vcs_call, so no exception ever crosses the library's interface.
#ifndef VCSTORE_VCS_ERROR_H
#define VCSTORE_VCS_ERROR_H

#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

namespace vcstore {

class VcsError : public std::runtime_error {
 public:
  explicit VcsError(int code, const std::string& what = std::string())
      : std::runtime_error(what.empty() ? "vcstore failure" : what), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// The lock every entry point that reads or changes the site holds. Re-entrant: an entry point may call
// another.
std::recursive_mutex& site_mutex();

// Runs `body` (answering an int code) under the site lock, for the entry point `name`: the test aid may
// fail it first; a VcsError gives its code, a storage failure 5, memory 1062, anything else 1001 (logged as
// an internal error).
int vcs_call_failed(const char* name, const std::exception* error);
template <class Body>
int vcs_call(const char* name, Body&& body) {
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  try {
    return body();
  } catch (const VcsError& e) {
    return e.code();
  } catch (const std::bad_alloc&) {
    return 1062;
  } catch (const std::exception& e) {
    return vcs_call_failed(name, &e);
  } catch (...) {
    return vcs_call_failed(name, nullptr);
  }
}

}  // namespace vcstore

#endif  // VCSTORE_VCS_ERROR_H
