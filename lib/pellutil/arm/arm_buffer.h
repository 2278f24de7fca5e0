// Kesh::ArmBuffer: builds the sub-buffer record (arm_buffer4_t) that an ARM 4.0 call takes, from the system's
// own types. Each sub-buffer is one block from the plain allocator holding its fixed fields with its arrays
// right after them; every text is turned into a stable UTF-8 copy kept in a string pool. At most four
// sub-buffers.
//
// String pools map a text to its owned UTF-8 copy. The shared pool (g_str_pool) keeps its copies until the
// process ends: registration data, which the agent may keep, is pooled there. It has no lock: it is written
// only while registration runs on one thread at start-up, and afterwards only read. A buffer built with the
// shared-pool flag pools into it; any other buffer has a private pool that lives as long as its contents.
//
// The collector inputs (identity, context, metric values, metric bindings) are moved into the buffer: the
// source object is emptied by add_buffer.
#ifndef KESH_ARM_BUFFER_H
#define KESH_ARM_BUFFER_H

#include <memory>
#include <unordered_map>

#include "lib/pellutil/ustring.h"
#include "platform/arm4/arm4.h"

namespace Kesh {

class ArmAppContextBuffer;
class ArmAppIdentyBuffer;
class ArmMetricBindingsBuffer;
class ArmMetricValuesBuffer;
class ArmTransContextBuffer;
class ArmTransIdentyBuffer;

class ArmBuffer {
 public:
  typedef std::unordered_map<UString, std::unique_ptr<char[]>> str_pool_t;

  static constexpr int MAX_SUB_BUFFERS = 4;
  static constexpr unsigned int DIAG_DETAIL_CHARS = 4095;  // a diagnostic text is cut to this many characters

  // Never destroyed, so that texts handed to the agent outlive every thread.
  static str_pool_t& g_str_pool;

  explicit ArmBuffer(bool use_shared_pool);
  ~ArmBuffer();
  ArmBuffer(const ArmBuffer&) = delete;
  ArmBuffer& operator=(const ArmBuffer&) = delete;

  // Every add_buffer raises Kesh::TAVException (reason 40, TXLSV0670E) when MAX_SUB_BUFFERS are present; the
  // buffer then keeps what it had.

  // Character set (107): UTF-8 (106), flags 0.
  void add_buffer();
  // User (3): the user's name, whether the id is valid, the id.
  void add_buffer(const UString& user_name, bool id_valid, const arm_id_t& id);
  // Arrival time (4).
  void add_buffer(arm_arrival_time_t arrival_time);
  // Metric values (5).
  void add_buffer(ArmMetricValuesBuffer& values);
  // System address (6): the address bytes are copied into the block. A null address or a negative length
  // gives an empty address.
  void add_buffer(arm_int16_t address_format, arm_int16_t address_length, const arm_uint8_t* address,
                  bool id_valid, const arm_id_t& id);
  // Diagnostic detail (7), cut to DIAG_DETAIL_CHARS characters.
  void add_buffer(const UString& diag_detail);
  // Application identity (102), application context (103), transaction identity (104), transaction context
  // (105).
  void add_buffer(ArmAppIdentyBuffer& identity);
  void add_buffer(ArmAppContextBuffer& context);
  void add_buffer(ArmTransIdentyBuffer& identity);
  void add_buffer(ArmTransContextBuffer& context);
  // Metric bindings (106).
  void add_buffer(ArmMetricBindingsBuffer& bindings);

  bool empty() const { return record_.count == 0; }
  int count() const { return record_.count; }
  // The record every ARM call takes, or null when the buffer holds no sub-buffer.
  operator const arm_buffer4_t*() const { return empty() ? nullptr : &record_; }

  // Frees every sub-buffer and every text of the private pool.
  void clear();

  // A stable UTF-8 copy of the text: the copy a pool already holds, else the shared pool's copy when it has
  // one, else a new copy stored in the given pool. Valid as long as the pool entry.
  static const char* pool_string(const UString& text, str_pool_t& pool);
  // Into the pool the buffer uses.
  static const char* pool_string(const UString& text, ArmBuffer& buffer);
  // Into the shared pool.
  static const char* pool_string(const UString& text);

 private:
  void check_count(const char* operation) const;
  void push(void* block);
  str_pool_t& pool() { return use_shared_pool_ ? g_str_pool : private_pool_; }
  void add_identity(ArmAppIdentyBuffer& identity, bool with_uri, const UString& uri);
  void add_context(ArmAppContextBuffer& context, bool with_uri, const UString& uri);

  bool use_shared_pool_;
  arm_buffer4_t record_;
  arm_subbuffer_t* sub_buffers_[MAX_SUB_BUFFERS];
  str_pool_t private_pool_;
};

}  // namespace Kesh

#endif  // KESH_ARM_BUFFER_H
