#include "platform/storecommon/xml_parser_setup.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <string>

namespace storecommon {

namespace x = xercesc;

namespace {

std::u16string xstr(const XMLCh* text) { return text ? std::u16string(text) : std::u16string(); }

std::u16string decimal(unsigned long long value) {
  std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

// Thrown by the resolver through the parser, so that the parse stops at the first outside reference.
struct OutsideResource {
  std::u16string system_id;
};

}  // namespace

// The error handler keeps the first error instead of letting the parser print it; the resolver refuses
// every outside resource.
class XmlParserSetup::Handlers : public x::DOMErrorHandler, public x::DOMLSResourceResolver {
 public:
  bool handleError(const x::DOMError& error) override {
    if (error.getSeverity() == x::DOMError::DOM_SEVERITY_WARNING) return true;
    if (first_error.empty()) {
      const x::DOMLocator* where = error.getLocation();
      first_error = u"line " + decimal(where ? where->getLineNumber() : 0) + u": " + xstr(error.getMessage());
    }
    return false;
  }
  x::DOMLSInput* resolveResource(const XMLCh*, const XMLCh*, const XMLCh*, const XMLCh* system_id,
                                 const XMLCh*) override {
    throw OutsideResource{xstr(system_id)};
  }

  x::SecurityManager limits;
  std::u16string first_error;
};

XmlParserSetup::XmlParserSetup() {
  x::XMLPlatformUtils::Initialize();
  handlers_.reset(new Handlers());
  handlers_->limits.setEntityExpansionLimit(kMaxEntityExpansions);
  static const XMLCh kLs[] = {u'L', u'S', 0};
  x::DOMImplementation* impl = x::DOMImplementationRegistry::getDOMImplementation(kLs);
  parser_ = static_cast<x::DOMImplementationLS*>(impl)->createLSParser(
      x::DOMImplementationLS::MODE_SYNCHRONOUS, nullptr);
  x::DOMConfiguration* config = parser_->getDomConfig();
  config->setParameter(x::XMLUni::fgDOMErrorHandler, static_cast<x::DOMErrorHandler*>(handlers_.get()));
  config->setParameter(x::XMLUni::fgDOMResourceResolver,
                       static_cast<x::DOMLSResourceResolver*>(handlers_.get()));
  config->setParameter(x::XMLUni::fgXercesSecurityManager, &handlers_->limits);
  config->setParameter(x::XMLUni::fgDOMDisallowDoctype, true);
  config->setParameter(x::XMLUni::fgDOMNamespaces, false);
  config->setParameter(x::XMLUni::fgDOMValidate, false);
  config->setParameter(x::XMLUni::fgXercesSchema, false);
  config->setParameter(x::XMLUni::fgXercesLoadSchema, false);
  config->setParameter(x::XMLUni::fgXercesLoadExternalDTD, false);
  config->setParameter(x::XMLUni::fgXercesDisableDefaultEntityResolution, true);
  config->setParameter(x::XMLUni::fgDOMElementContentWhitespace, false);
}

XmlParserSetup::~XmlParserSetup() {
  parser_->release();
  handlers_.reset();
  x::XMLPlatformUtils::Terminate();
}

x::DOMDocument* XmlParserSetup::parse(const void* bytes, std::size_t size, const char* source_name) {
  failure_.clear();
  refused_resource_.clear();
  handlers_->first_error.clear();
  if (size > kMaxDocumentBytes) {
    failure_ = u"the document is larger than " + decimal(kMaxDocumentBytes) + u" bytes";
    return nullptr;
  }
  x::MemBufInputSource source(static_cast<const XMLByte*>(bytes), size, source_name);
  x::Wrapper4InputSource input(&source, false);
  x::DOMDocument* document = nullptr;
  try {
    document = parser_->parse(&input);
  } catch (const OutsideResource& refused) {
    refused_resource_ = refused.system_id;
    failure_ = u"the document refers to an outside resource: " + refused.system_id;
    return nullptr;
  } catch (const x::XMLException& e) {
    failure_ = xstr(e.getMessage());
    return nullptr;
  } catch (const x::DOMException& e) {
    failure_ = xstr(e.getMessage());
    return nullptr;
  }
  if (!handlers_->first_error.empty()) {
    failure_ = handlers_->first_error;
    return nullptr;
  }
  if (!document) failure_ = u"the document is empty";
  return document;
}

}  // namespace storecommon
