#include "platform/storecommon/xml_parser_setup.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>

#include "platform/envsettings/env_setting.h"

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

// The bounds of a document from outside, read at each parse.
const envsettings::NumberSetting kMaxElementsSetting("KESHXML_MAX_ELEMENTS", {1, 4294967295LL},
                                                     XmlParserSetup::kMaxElements);
const envsettings::NumberSetting kMaxAttributesSetting("KESHXML_MAX_ATTRIBUTES", {1, 4294967295LL},
                                                       XmlParserSetup::kMaxAttributes);

// Each block starts with its size, where the alignment of any type lets the block itself start.
constexpr std::size_t kBlockHeader = alignof(std::max_align_t);

}  // namespace

// The parser's memory manager: counts the bytes the parser and its document hold. It never refuses an
// allocation (Xerces drops what it holds when one fails); the filter stops the parse instead.
class XmlParserSetup::CountedMemory : public x::MemoryManager {
 public:
  x::MemoryManager* getExceptionMemoryManager() override { return x::XMLPlatformUtils::fgMemoryManager; }
  void* allocate(XMLSize_t size) override {
    char* block = static_cast<char*>(::operator new(size + kBlockHeader));
    *reinterpret_cast<std::size_t*>(block) = size;
    in_use += size;
    return block + kBlockHeader;
  }
  void deallocate(void* p) override {
    if (p == nullptr) return;
    char* block = static_cast<char*>(p) - kBlockHeader;
    in_use -= *reinterpret_cast<std::size_t*>(block);
    ::operator delete(block);
  }

  std::size_t in_use = 0;
};

// The error handler keeps the first error instead of letting the parser print it; the resolver refuses
// every outside resource.
class XmlParserSetup::Handlers : public x::DOMErrorHandler,
                                 public x::DOMLSResourceResolver,
                                 public x::DOMLSParserFilter {
 public:
  explicit Handlers(const CountedMemory& memory) : memory_(memory) {}

  // Called for every element once its start tag and attributes are read: the counts and the memory are
  // checked there, so a document over a limit costs no more than its part up to the limit.
  FilterAction startElement(x::DOMElement* element) override {
    if (!setting_refusal_.empty()) {
      limit_failure = setting_refusal_;
      return FILTER_INTERRUPT;
    }
    if (++elements_ == 1 && !root_.empty() && root_ != xstr(element->getNodeName())) {
      limit_failure = u"the root element is not " + root_;
      return FILTER_INTERRUPT;
    }
    const x::DOMNamedNodeMap* attributes = element->getAttributes();
    attributes_ += attributes != nullptr ? attributes->getLength() : 0;
    if (elements_ > max_elements_) {
      limit_failure = u"the document holds more than " + decimal(max_elements_) + u" elements";
    } else if (attributes_ > max_attributes_) {
      limit_failure = u"the document holds more than " + decimal(max_attributes_) + u" attributes";
    } else if (memory_.in_use > memory_at_start_ + budget_) {
      limit_failure = u"the document needs more than " + decimal(budget_) + u" bytes of memory";
    }
    return limit_failure.empty() ? FILTER_ACCEPT : FILTER_INTERRUPT;
  }
  FilterAction acceptNode(x::DOMNode*) override { return FILTER_ACCEPT; }
  x::DOMNodeFilter::ShowType getWhatToShow() const override { return x::DOMNodeFilter::SHOW_ELEMENT; }

  // Starts the counts of a document of `size` bytes whose root must be `root` (empty: any).
  // An operator's own file (`counted` false) is bounded by its size alone.
  void start(std::size_t size, const std::u16string& root, bool counted) {
    root_ = root;
    elements_ = 0;
    attributes_ = 0;
    setting_refusal_.clear();
    if (counted) {
      // A bad setting refuses the document at its first element, named.
      try {
        max_elements_ = static_cast<unsigned long>(kMaxElementsSetting.value());
        max_attributes_ = static_cast<unsigned long>(kMaxAttributesSetting.value());
      } catch (const envsettings::SettingError& e) {
        const std::string refusal = e.what();
        setting_refusal_.assign(refusal.begin(), refusal.end());
      }
      budget_ = size > kMinMemoryBudget / 4 ? 4 * size : kMinMemoryBudget;
    } else {
      max_elements_ = std::numeric_limits<unsigned long>::max();
      max_attributes_ = std::numeric_limits<unsigned long>::max();
      budget_ = std::numeric_limits<std::size_t>::max() / 2;
    }
    memory_at_start_ = memory_.in_use;
    limit_failure.clear();
  }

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
  std::u16string limit_failure;
  std::u16string setting_refusal_;  // a bad bound's setting, named

 private:
  const CountedMemory& memory_;
  std::u16string root_;
  unsigned long elements_ = 0;
  unsigned long attributes_ = 0;
  unsigned long max_elements_ = kMaxElements;
  unsigned long max_attributes_ = kMaxAttributes;
  std::size_t budget_ = kMinMemoryBudget;
  std::size_t memory_at_start_ = 0;
};

XmlParserSetup::XmlParserSetup() {
  x::XMLPlatformUtils::Initialize();
  memory_.reset(new CountedMemory());
  handlers_.reset(new Handlers(*memory_));
  handlers_->limits.setEntityExpansionLimit(kMaxEntityExpansions);
  static const XMLCh kLs[] = {u'L', u'S', 0};
  x::DOMImplementation* impl = x::DOMImplementationRegistry::getDOMImplementation(kLs);
  parser_ = static_cast<x::DOMImplementationLS*>(impl)->createLSParser(
      x::DOMImplementationLS::MODE_SYNCHRONOUS, nullptr, memory_.get());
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
  parser_->setFilter(handlers_.get());
}

XmlParserSetup::~XmlParserSetup() {
  parser_->release();
  handlers_.reset();
  memory_.reset();
  x::XMLPlatformUtils::Terminate();
}

x::DOMDocument* XmlParserSetup::parse(const void* bytes, std::size_t size, const char* source_name) {
  return parse(bytes, size, source_name, std::u16string());
}

x::DOMDocument* XmlParserSetup::parse(const void* bytes, std::size_t size, const char* source_name,
                                      const std::u16string& root) {
  failure_.clear();
  refused_resource_.clear();
  handlers_->first_error.clear();
  if (size > kMaxDocumentBytes) {
    failure_ = u"the document is larger than " + decimal(kMaxDocumentBytes) + u" bytes";
    return nullptr;
  }
  handlers_->start(size, root, !operator_file_);
  x::MemBufInputSource source(static_cast<const XMLByte*>(bytes), size, source_name);
  if (utf8_text_) source.setEncoding(x::XMLUni::fgUTF8EncodingString);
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
    failure_ = handlers_->limit_failure.empty() ? xstr(e.getMessage()) : handlers_->limit_failure;
    return nullptr;
  }
  if (!handlers_->limit_failure.empty()) {
    failure_ = handlers_->limit_failure;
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
