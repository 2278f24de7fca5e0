// The change-request integration library's session class, as far as a version-control server uses it at
// start-up: preloading the automatic logon with the change-request credential. The stand-in records the call.
#ifndef VCSTORE_MARLO_AD_SESSION_H
#define VCSTORE_MARLO_AD_SESSION_H

class CMarlo_AdSession {
 public:
  static void Preload_AutoLogon_WithZRCredential();
  // How often the preload was asked for in this process.
  static int preload_count();
};

#endif
