// The one start and end of Xerces-C++ for the life of the loaded library.
#ifndef KESHXML_XERCES_STARTUP_H
#define KESHXML_XERCES_STARTUP_H

namespace Kesh {

// Xerces-C++ is initialised once while the library is loaded, before any caller can run, and terminated once
// when it is unloaded. A failed initialisation is reported on standard error; the library still loads and
// every parser constructor then refuses with "Unable to initialize Xerces-c.".
bool xerces_startup_ready();

}  // namespace Kesh

#endif
