// The one way a failure travels inside the stand-in: an exception carrying the result code. Entry points
// turn it back into the code with vcs_call, so no exception ever crosses the library's interface.
#ifndef VCSTORE_VCS_ERROR_H
#define VCSTORE_VCS_ERROR_H

#include <functional>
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

// A test aid's stand-in for the end of the process at a point of an operation (a fail point that breaks the
// operation off where a kill would end it): nothing that goes on after a failure catches it.
class VcsBrokenOff : public VcsError {
 public:
  using VcsError::VcsError;
};

// The lock every entry point that reads or changes the site holds. Re-entrant: an entry point may call
// another.
std::recursive_mutex& site_mutex();

// Runs `body` (answering an int code) under the site lock, for the entry point `name`: the test aid may
// fail it first; a VcsError gives its code, a storage failure 5, memory 1062, anything else 1001 (logged as
// an internal error).
int vcs_call_failed(const char* name, const std::exception* error);

// Runs `steps` once the change of the entry point `name` took effect: they bring what follows the change in
// step (a copy area's disk and record, its clients' record). A failure among them no longer fails the call,
// since the change stands: it is printed as a warning and logged, and the note the change left in the copy
// area's record lets its next opening settle the rest. A VcsBrokenOff passes.
void after_change(const char* name, const std::function<void()>& steps);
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
