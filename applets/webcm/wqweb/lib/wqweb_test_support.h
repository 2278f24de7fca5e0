// Helpers shared by the library's tests; no library source includes this file.
#ifndef WQWEB_WQWEB_TEST_SUPPORT_H
#define WQWEB_WQWEB_TEST_SUPPORT_H

#include <cstdlib>
#include <string>

#include "lib/pellutil/test_support.h"

namespace wqweb_test {

// Every wait the stand-in counts in seconds lasts this many real seconds in the tests.
constexpr double k_time_scale = 0.01;

// A fresh folder made the version-control stand-in's home (with the scaled clock) and removed with its
// contents when the object goes.
class ScratchHome {
 public:
  ScratchHome() {
    setenv("VCSTORE_HOME", dir_.path().c_str(), 1);
    setenv("VCSTORE_TIME_SCALE", std::to_string(k_time_scale).c_str(), 1);
  }
  const std::string& path() const { return dir_.path(); }
  // The content of a file inside the home, empty when it does not exist.
  std::string read(const std::string& relative) const { return dir_.read(relative); }

 private:
  kesh_test::ScratchDir dir_;
};

// The bytes of a web response that holds only its "Status" part (no captured messages, no fresh session).
inline std::string response_of_status(int code, const std::string& text) {
  const std::string b = "------------------------aAJYnbd98Xui1cX9oiQh";
  return "Content-Type: multipart/mixed; boundary=" + b + "\r\n\r\n--" + b +
         "\r\nContent-ID: Status\r\nContent-Type: text/plain;charset=UTF-8\r\nContent-Length: " +
         std::to_string(text.size()) + "\r\nStatus: " + std::to_string(code) +
         "\r\nHasNonOkMsg: 0\r\nFreshSession: \r\n\r\n" + text + "\r\n--" + b + "--\r\n";
}

}  // namespace wqweb_test

#endif  // WQWEB_WQWEB_TEST_SUPPORT_H
