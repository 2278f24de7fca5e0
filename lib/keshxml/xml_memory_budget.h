// Kesh::XmlMemoryBudget: the memory one Xerces parser takes, counted and bounded as it goes.
#ifndef KESHXML_XML_MEMORY_BUDGET_H
#define KESHXML_XML_MEMORY_BUDGET_H

#include <cstddef>

#include <xercesc/framework/MemoryManager.hpp>
#include <xercesc/sax/Locator.hpp>

namespace Kesh {

// A memory manager for one parser that counts the memory its parser and its document take and, while a limit
// is set, refuses the allocation that would take them past it before anything is allocated: whatever a
// document makes the parser build (a long text, an attribute value, a comment, attributes by the million),
// the parser's memory stays within the limit, and a document over it costs no more than the limit.
//
// A refusal throws Exceeded through Xerces, which then unwinds as it does for an exception of a document
// handler. An allocation made while an exception unwinds is never refused: Xerces' cleanup may allocate,
// and a throw there would end the process. Xerces may drop an object it was building when an allocation
// fails; every block still held when the manager goes is released then, so nothing a refused parse leaves
// behind outlives its parser. One parser, one thread.
class XmlMemoryBudget : public xercesc::MemoryManager {
 public:
  // The budget of a document of `size` bytes: four times its size, what a document of text alone needs (its
  // UTF-16 text and the scanner's buffers), and never less than a floor that holds a document of as many
  // elements and attributes as the default limits allow.
  static const std::size_t min_budget = 32u << 20;
  static std::size_t for_document(std::size_t size) { return size > min_budget / 4 ? 4 * size : min_budget; }

  // What a refusal throws: where the parse stood (0 and 0 when the manager was not told where to look).
  struct Exceeded {
    long line;
    long column;
  };

  XmlMemoryBudget() = default;
  ~XmlMemoryBudget() override;
  XmlMemoryBudget(const XmlMemoryBudget&) = delete;
  XmlMemoryBudget& operator=(const XmlMemoryBudget&) = delete;

  xercesc::MemoryManager* getExceptionMemoryManager() override;
  void* allocate(XMLSize_t size) override;
  void deallocate(void* p) override;

  // Refuses from now on every allocation that would take the memory held past `bytes`.
  void limit(std::size_t bytes) {
    m_limit = bytes;
    m_replacing = false;
  }
  void unlimit() {
    m_limit = no_limit;
    m_where = nullptr;
  }
  // A refusal names the position `where` gives then (null: none); `where` must be able to tell it until it
  // is taken back.
  void locate_with(const xercesc::Locator* where) { m_where = where; }

 private:
  static const std::size_t no_limit = ~std::size_t(0);

  struct Block;

  static void release_all(Block* block);

  // What a block of `size` bytes takes from the heap.
  static std::size_t charge_for(std::size_t size);
  bool admits(std::size_t charged);

  // What the blocks held take from the heap, their headers and the heap's own included.
  std::size_t m_in_use = 0;
  std::size_t m_limit = no_limit;
  const xercesc::Locator* m_where = nullptr;
  // The blocks held, the large ones apart.
  Block* m_small = nullptr;
  Block* m_large = nullptr;
  // A large block was admitted in place of one it is taken to replace, and the memory held is over the limit
  // until that one goes.
  bool m_replacing = false;
};

}  // namespace Kesh

#endif
