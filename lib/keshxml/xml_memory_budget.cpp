#include "lib/keshxml/xml_memory_budget.h"

#include <new>

#include <xercesc/util/PlatformUtils.hpp>

namespace Kesh {

namespace {

// Each block starts with its size, kept where the alignment of any type allows the block itself to start.
constexpr std::size_t k_header = alignof(std::max_align_t);

}  // namespace

xercesc::MemoryManager* XmlMemoryBudget::getExceptionMemoryManager() {
  return xercesc::XMLPlatformUtils::fgMemoryManager;
}

void* XmlMemoryBudget::allocate(XMLSize_t size) {
  char* block = static_cast<char*>(::operator new(size + k_header));
  *reinterpret_cast<std::size_t*>(block) = size;
  m_in_use += size;
  return block + k_header;
}

void XmlMemoryBudget::deallocate(void* p) {
  if (p == nullptr) {
    return;
  }
  char* block = static_cast<char*>(p) - k_header;
  m_in_use -= *reinterpret_cast<std::size_t*>(block);
  ::operator delete(block);
}

}  // namespace Kesh
