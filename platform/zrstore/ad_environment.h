// What the object model tells about the platform it runs on.
#pragma once

#include <string>

class AdEnvironment {
 public:
  // The separator of the platform's file paths.
  static std::u16string Slash() { return u"/"; }
};
