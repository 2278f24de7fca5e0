// What the object model tells about the platform it runs on.
#ifndef ZRSTORE_AD_ENVIRONMENT_H
#define ZRSTORE_AD_ENVIRONMENT_H

#include <string>

class AdEnvironment {
 public:
  // The separator of the platform's file paths.
  static std::u16string Slash() { return u"/"; }
};

#endif  // ZRSTORE_AD_ENVIRONMENT_H
