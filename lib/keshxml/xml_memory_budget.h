// Kesh::XmlMemoryBudget: the memory one Xerces parser takes, counted as it goes.
#ifndef KESHXML_XML_MEMORY_BUDGET_H
#define KESHXML_XML_MEMORY_BUDGET_H

#include <cstddef>

#include <xercesc/framework/MemoryManager.hpp>

namespace Kesh {

// A memory manager for one parser that counts the bytes its parser and its document hold, so that the parse
// can be stopped once a document costs more than its budget. It never refuses an allocation itself: Xerces
// drops what it holds when an allocation fails, so the parser checks the count between elements and ends the
// parse with its own error instead. One parser, one thread.
class XmlMemoryBudget : public xercesc::MemoryManager {
 public:
  // The budget of a document of `size` bytes: four times its size, what a document of text alone needs (its
  // UTF-16 text and the scanner's buffers), and never less than a floor that holds a document of as many
  // elements and attributes as the default limits allow.
  static const std::size_t min_budget = 32u << 20;
  static std::size_t for_document(std::size_t size) { return size > min_budget / 4 ? 4 * size : min_budget; }

  xercesc::MemoryManager* getExceptionMemoryManager() override;
  void* allocate(XMLSize_t size) override;
  void deallocate(void* p) override;

  std::size_t in_use() const { return m_in_use; }

 private:
  std::size_t m_in_use = 0;
};

}  // namespace Kesh

#endif
