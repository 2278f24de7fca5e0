#include "lib/keshxml/xerces_startup.h"

#include <cstdio>
#include <string>

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "lib/keshxml/xml_text.h"

namespace Kesh {
namespace {

class XercesStartup {
 public:
  XercesStartup() {
    try {
      xercesc::XMLPlatformUtils::Initialize(xercesc::XMLUni::fgXercescDefaultLocale);
      m_ready = true;
    } catch (const xercesc::XMLException& e) {
      // Xerces' own transcoder may not exist after a failed start, so the text is converted through ICU.
      std::string text = xml_to_utf8(e.getMessage());
      std::fprintf(stderr, "Error during Xerces-c Initialization.\n  Exception message:%s\n", text.c_str());
    }
  }

  ~XercesStartup() {
    if (m_ready) {
      xercesc::XMLPlatformUtils::Terminate();
    }
  }

  XercesStartup(const XercesStartup&) = delete;
  XercesStartup& operator=(const XercesStartup&) = delete;

  bool ready() const { return m_ready; }

 private:
  bool m_ready = false;
};

// Built during the library's static initialisation, which runs before any code that links the library.
const XercesStartup g_xerces_startup;

}  // namespace

bool xerces_startup_ready() { return g_xerces_startup.ready(); }

}  // namespace Kesh
