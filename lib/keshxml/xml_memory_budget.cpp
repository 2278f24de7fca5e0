#include "lib/keshxml/xml_memory_budget.h"

#include <sys/mman.h>
#include <unistd.h>

#include <exception>
#include <new>

#include <xercesc/util/PlatformUtils.hpp>

namespace Kesh {

// Each block starts with what it is charged and its links in its list, kept where the alignment of any type
// allows the block itself to start.
struct alignas(std::max_align_t) XmlMemoryBudget::Block {
  Block* previous;
  Block* next;
  std::size_t charged;
};

namespace {

// Blocks from this size on are the buffers and tables that grow by moving into a larger block. Each is a
// mapping of its own, so that the memory of one the parser lets go goes back to the system at once rather
// than staying with the heap, and its pages take memory only once they are written.
constexpr std::size_t k_large = 1u << 20;

std::size_t page_rounded(std::size_t bytes) {
  static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}

// A block of `bytes` bytes, charged `charged`.
void* take(std::size_t bytes, std::size_t charged) {
  if (charged < k_large) {
    return ::operator new(bytes);
  }
  void* mapped = mmap(nullptr, charged, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) {
    throw std::bad_alloc();
  }
  return mapped;
}

void give_back(void* block, std::size_t charged) {
  if (charged < k_large) {
    ::operator delete(block);
  } else {
    munmap(block, charged);
  }
}

}  // namespace

void XmlMemoryBudget::release_all(Block* block) {
  while (block != nullptr) {
    Block* next = block->next;
    give_back(block, block->charged);
    block = next;
  }
}

XmlMemoryBudget::~XmlMemoryBudget() {
  release_all(m_small);
  release_all(m_large);
}

xercesc::MemoryManager* XmlMemoryBudget::getExceptionMemoryManager() {
  return xercesc::XMLPlatformUtils::fgMemoryManager;
}

// The bytes, the block's header and the heap's own header, in the heap's steps: a document of many small
// objects (attributes by the million) costs more than their sizes.
std::size_t XmlMemoryBudget::charge_for(std::size_t size) {
  constexpr std::size_t step = alignof(std::max_align_t);
  const std::size_t bytes = sizeof(Block) + size;
  return bytes >= k_large ? page_rounded(bytes) : (bytes + step - 1) / step * step + step;
}

bool XmlMemoryBudget::admits(std::size_t charged) {
  if (m_limit == no_limit || (m_in_use <= m_limit && charged <= m_limit - m_in_use)) {
    return true;
  }
  // A buffer or a table grows by taking a block about twice its own, moving into it and letting the old one
  // go: charging both would refuse a document whose buffer fits once it has moved. A large block is admitted
  // in place of the largest one it could replace, once, until the memory held is within the limit again.
  if (charged < k_large || m_replacing) {
    return false;
  }
  std::size_t replaced = 0;
  for (const Block* block = m_large; block != nullptr; block = block->next) {
    if (block->charged <= charged && block->charged > replaced) {
      replaced = block->charged;
    }
  }
  const std::size_t after = m_in_use - replaced;
  if (after > m_limit || charged > m_limit - after) {
    return false;
  }
  m_replacing = true;
  return true;
}

void* XmlMemoryBudget::allocate(XMLSize_t size) {
  const std::size_t charged = charge_for(size);
  if (!admits(charged) && std::uncaught_exceptions() == 0) {
    Exceeded refusal{0, 0};
    if (m_where != nullptr) {
      refusal.line = static_cast<long>(m_where->getLineNumber());
      refusal.column = static_cast<long>(m_where->getColumnNumber());
    }
    throw refusal;
  }
  Block*& list = charged >= k_large ? m_large : m_small;
  Block* block = static_cast<Block*>(take(sizeof(Block) + size, charged));
  block->previous = nullptr;
  block->next = list;
  block->charged = charged;
  if (list != nullptr) {
    list->previous = block;
  }
  list = block;
  m_in_use += charged;
  return block + 1;
}

void XmlMemoryBudget::deallocate(void* p) {
  if (p == nullptr) {
    return;
  }
  Block* block = static_cast<Block*>(p) - 1;
  Block*& list = block->charged >= k_large ? m_large : m_small;
  if (block->previous != nullptr) {
    block->previous->next = block->next;
  } else {
    list = block->next;
  }
  if (block->next != nullptr) {
    block->next->previous = block->previous;
  }
  m_in_use -= block->charged;
  if (m_in_use <= m_limit) {
    m_replacing = false;
  }
  give_back(block, block->charged);
}

}  // namespace Kesh
