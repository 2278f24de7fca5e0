#include "applets/webcm/wqweb/lib/rpcs/copyarea/core_wq_status.h"

#include <cstdio>
#include <cstring>

#include "applets/webcm/wqweb/lib/rpcs/copyarea/core_wq_status_exception.h"

CoreWqStatus::CoreWqStatus(const char* method) : method_(method != nullptr ? method : "") {}

void CoreWqStatus::raise_error(const char* file, int line) {
  const char* name = file != nullptr ? file : "";
  if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
  const std::string collected = redirector_.text();
  // The whole text is formatted first and written in one call, so that it is not interleaved with other
  // writers of standard error.
  const std::string head = "Core Wiqmar error in method " + method_ + " with status " +
                           std::to_string(status_) + "(file=" + name + ", line=" + std::to_string(line) +
                           ")\nimsg text:\n";
  const std::string text = head + collected + "\n\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  throw CoreWqStatusException(status_, collected, method_, name, line);
}
