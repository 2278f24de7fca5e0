/*
 * Keeps one block per thread behind a thread-specific key and uses its chain of nodes as a stack,
 * handing the agent each start with its parent's correlator and each stop with the popped handle.
 * The key has to be made first, and then get_base_correlator has to run on a thread before
 * start_transaction there can reach the agent. A thread works on its own chain without locking;
 * the mutex covers just the list that links the blocks of different threads.
 */
#include "lib/pellutil/arm/arm_per_thread_operation_stack.h"

#include <cstring>
#include <mutex>

#include "lib/pellutil/arm/arm_application.h"
#include "lib/pellutil/arm/arm_buffer.h"
#include "lib/pellutil/arm/arm_runtime_loader.h"
#include "lib/pellutil/thr.h"

namespace Kesh {

namespace {

struct Node {
  arm_tran_start_handle_t handle;
  arm_correlator_t correlator;
  Node* next;
};

struct Block {
  arm_correlator_t base;
  Node* first;
  Node* current;
  // Every live block is linked into one list, so that the blocks of threads that end without running key
  // destructors stay reachable instead of being lost.
  Block* prev;
  Block* next;
};

bool g_key_made = false;
thr_key_t g_key = -1;

// Allocated and not deleted, so a thread that ends while static objects are being destroyed can
// still lock it in free_block.
std::mutex& blocks_lock() {
  static std::mutex& lock = *new std::mutex;
  return lock;
}

Block* g_blocks = nullptr;

Block* make_block() {
  Block* block = new Block;
  // Zeroing gives an empty stack (first and current null) and a null prev, which free_block takes
  // as the mark of the list's head.
  std::memset(block, 0, sizeof *block);
  std::lock_guard<std::mutex> hold(blocks_lock());
  block->next = g_blocks;
  if (g_blocks != nullptr) {
    g_blocks->prev = block;
  }
  g_blocks = block;
  return block;
}

// The key's destructor: runs when a thread started through thr_create ends.
extern "C" void free_block(void* value) {
  Block* block = static_cast<Block*>(value);
  {
    std::lock_guard<std::mutex> hold(blocks_lock());
    if (block->prev != nullptr) {
      block->prev->next = block->next;
    } else {
      g_blocks = block->next;
    }
    if (block->next != nullptr) {
      block->next->prev = block->prev;
    }
  }
  for (Node* node = block->first; node != nullptr;) {
    // The link is read before the delete, since the node's memory is gone afterwards.
    Node* next = node->next;
    delete node;
    node = next;
  }
  delete block;
}

Block* thread_block() {
  if (!g_key_made) {
    return nullptr;
  }
  return static_cast<Block*>(thr_getspecific(g_key, nullptr));
}

bool arm_on() { return ArmApplication::level() > 0 && ArmRuntimeLoader::loaded(); }

}  // namespace

bool ArmPerThreadOperationStack::make_key() {
  if (!g_key_made) {
    if (thr_keycreate(&g_key, free_block) != 0) {
      return false;
    }
    g_key_made = true;
  }
  return true;
}

arm_correlator_t* ArmPerThreadOperationStack::get_base_correlator() {
  if (!arm_on() || !g_key_made) {
    return nullptr;
  }
  Block* block = thread_block();
  if (block == nullptr) {
    block = make_block();
    if (thr_setspecific(g_key, block) != 0) {
      // free_block also unlinks the block, so a failed store leaves no entry behind in g_blocks.
      free_block(block);
      return nullptr;
    }
  }
  return &block->base;
}

void ArmPerThreadOperationStack::release_base_correlator() {}

arm_error_t ArmPerThreadOperationStack::start_transaction(const arm_id_t& tran_id, const ArmBuffer* buffer,
                                                          bool correlator_in_process) {
  Block* block = arm_on() ? thread_block() : nullptr;
  if (block == nullptr) {
    return ArmApplication::ARM_UNAVAILABLE;
  }
  const arm_correlator_t* parent;
  Node* node;
  // On an empty stack the first start takes block->first with the base correlator as parent; a
  // second start inside it takes first->next with the first one's correlator as parent.
  if (block->current != nullptr) {
    parent = &block->current->correlator;
    if (block->current->next == nullptr) {
      block->current->next = new Node();
    }
    node = block->current->next;
  } else {
    parent = &block->base;
    if (block->first == nullptr) {
      block->first = new Node();
    }
    node = block->first;
  }
  const arm_int32_t flags = correlator_in_process
                                ? (ARM_FLAG_TRACE_REQUEST | ARM_FLAG_BIND_THREAD | ARM_FLAG_CORR_IN_PROCESS)
                                : (ARM_FLAG_TRACE_REQUEST | ARM_FLAG_BIND_THREAD);
  const arm_buffer4_t* record = buffer != nullptr ? static_cast<const arm_buffer4_t*>(*buffer) : nullptr;
  // The agent fills the node's handle and correlator before the node becomes current. If it
  // refuses with a negative code, current stays put and the next start uses the same node again.
  const arm_error_t rc = ArmRuntimeLoader::s_start_transaction(
      ArmApplication::app_handle(), &tran_id, parent, flags, record, &node->handle, &node->correlator);
  if (rc >= 0) {
    block->current = node;
  }
  return rc;
}

arm_error_t ArmPerThreadOperationStack::stop_transaction(arm_tran_status_t status, const ArmBuffer* buffer) {
  Block* block = arm_on() ? thread_block() : nullptr;
  if (block == nullptr || block->current == nullptr) {
    return ArmApplication::ARM_UNAVAILABLE;
  }
  Node* popped = block->current;
  Node* before = nullptr;
  // Nodes link forward only, so the new top is found by walking from the first node. Popping the
  // first node leaves before null, which empties the stack.
  for (Node* node = block->first; node != popped; node = node->next) {
    before = node;
  }
  block->current = before;
  const arm_buffer4_t* record = buffer != nullptr ? static_cast<const arm_buffer4_t*>(*buffer) : nullptr;
  // The popped node stays in the chain, so its handle can still be read here.
  return ArmRuntimeLoader::s_stop_transaction(popped->handle, status, ARM_FLAG_NONE, record);
}

bool ArmPerThreadOperationStack::doing_local_operation() {
  const Block* block = thread_block();
  return block != nullptr && block->current != nullptr;
}

arm_tran_start_handle_t ArmPerThreadOperationStack::current_local_operation() {
  const Block* block = thread_block();
  return block != nullptr && block->current != nullptr ? block->current->handle : 0;
}

const arm_correlator_t* ArmPerThreadOperationStack::current_local_correlator() {
  const Block* block = thread_block();
  return block != nullptr && block->current != nullptr ? &block->current->correlator : nullptr;
}

}  // namespace Kesh
