/*
 * Turns strings, ids and collected lists into the C sub-buffer records that an ARM agent reads
 * through record_. The add functions share one path: check_count() first, then a single zeroed
 * block for the fixed record and its arrays, filled with values and pooled texts, then push(),
 * which hands the block to sub_buffers_. Collector buffers are emptied only after push(), so an
 * earlier exception leaves them and the sub-buffer list unchanged. Blocks hold pointers into
 * themselves and into a string pool; clear() frees the blocks and private_pool_, while g_str_pool
 * lives on.
 */
#include "lib/pellutil/arm/arm_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "lib/pellutil/arm/arm_app_context_buffer.h"
#include "lib/pellutil/arm/arm_app_identy_buffer.h"
#include "lib/pellutil/arm/arm_metric_bindings_buffer.h"
#include "lib/pellutil/arm/arm_metric_values_buffer.h"
#include "lib/pellutil/arm/arm_text.h"
#include "lib/pellutil/arm/arm_trans_context_buffer.h"
#include "lib/pellutil/arm/arm_trans_identy_buffer.h"
#include "lib/pellutil/keshutil_catalog.h"
#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/umessage.h"

namespace Kesh {

namespace {

struct FreeBlock {
  void operator()(char* block) const { std::free(block); }
};
// Owns a block until the buffer takes it.
typedef std::unique_ptr<char, FreeBlock> block_ptr;

// Lays out one sub-buffer block: the fixed record first, then each array at the next offset its type allows.
class BlockLayout {
 public:
  explicit BlockLayout(std::size_t head) : size_(head) {}

  // Reserves room for n items of T and answers their offset (0 when n is 0: no array).
  template <typename T>
  std::size_t reserve(std::size_t n) {
    // Offset 0 is free to mean no array, because the fixed record takes up the start of the block.
    if (n == 0) {
      return 0;
    }
    // Rounds up to the alignment of T. With a size of 20 and an alignment of 8, (20 + 7) / 8 * 8 =
    // 24; three 8-byte items then take bytes 24 to 47 and the size becomes 48.
    size_ = (size_ + alignof(T) - 1) / alignof(T) * alignof(T);
    const std::size_t at = size_;
    size_ += n * sizeof(T);
    return at;
  }

  // A zeroed block of the laid-out size, from the plain allocator.
  block_ptr allocate() const {
    // The zeroing is relied on: context positions without a value and metrics of an unlisted
    // format are not written later, and must read as null or 0.
    void* block = std::calloc(1, size_);
    if (block == nullptr) {
      throw std::bad_alloc();
    }
    return block_ptr(static_cast<char*>(block));
  }

 private:
  std::size_t size_;
};

template <typename T>
T* array_at(char* block, std::size_t offset) {
  return offset == 0 ? nullptr : reinterpret_cast<T*>(block + offset);
}

}  // namespace

// Allocated once and never deleted, so pooled texts remain valid even while static objects are
// destroyed at exit.
ArmBuffer::str_pool_t& ArmBuffer::g_str_pool = *new ArmBuffer::str_pool_t;

ArmBuffer::ArmBuffer(bool use_shared_pool) : use_shared_pool_(use_shared_pool) {
  record_.count = 0;
  record_.subbuffer_array = sub_buffers_;
  std::fill(sub_buffers_, sub_buffers_ + MAX_SUB_BUFFERS, nullptr);
}

ArmBuffer::~ArmBuffer() { clear(); }

void ArmBuffer::clear() {
  // Needs count to match the filled entries, which push() keeps true; the buffer can be filled
  // again afterwards. Texts handed out from private_pool_ become invalid here.
  for (int i = 0; i < record_.count; ++i) {
    std::free(sub_buffers_[i]);
    sub_buffers_[i] = nullptr;
  }
  record_.count = 0;
  private_pool_.clear();
}

const char* ArmBuffer::pool_string(const UString& text, str_pool_t& pool) {
  const str_pool_t::const_iterator own = pool.find(text);
  if (own != pool.end()) {
    return own->second.get();
  }
  // A private pool borrows a text that the shared pool already holds instead of copying it. The
  // test skips a second search when pool is the shared one.
  if (&pool != &g_str_pool) {
    const str_pool_t::const_iterator shared = g_str_pool.find(text);
    if (shared != g_str_pool.end()) {
      return shared->second.get();
    }
  }
  const std::string utf8 = text.utf8_str().std_str();
  std::unique_ptr<char[]> copy(new char[utf8.size() + 1]);
  std::memcpy(copy.get(), utf8.c_str(), utf8.size() + 1);
  // Taken before the move empties copy. The characters stay at this address when the map takes
  // ownership, so the pointer lasts as long as the entry.
  const char* stored = copy.get();
  pool.emplace(text, std::move(copy));
  return stored;
}

const char* ArmBuffer::pool_string(const UString& text, ArmBuffer& buffer) {
  return pool_string(text, buffer.pool());
}

const char* ArmBuffer::pool_string(const UString& text) { return pool_string(text, g_str_pool); }

void ArmBuffer::check_count(const char* operation) const {
  // Runs before an add does any work; with MAX_SUB_BUFFERS entries held it raises, and nothing has
  // been allocated or taken from a collector.
  if (record_.count >= MAX_SUB_BUFFERS) {
    const std::string reason = std::string("ArmBuffer::") + operation + "():  Max Buffer count exceeded.";
    TAVException::raise(TAVException::REASON_INTERNAL_ERROR,
                        UMessage(keshutil_catalog, KESHUTIL_MSG_ARM_ERROR, reason), nullptr, nullptr,
                        TAVException::TAV_LOG_INFO);
  }
}

// Has no bounds check of its own and relies on check_count() having passed. The count grows only
// here, so a half-filled block is never visible in the record.
void ArmBuffer::push(void* block) { sub_buffers_[record_.count++] = static_cast<arm_subbuffer_t*>(block); }

void ArmBuffer::add_buffer() {
  check_count("add_charset_buffer");
  block_ptr owner = BlockLayout(sizeof(arm_subbuffer_charset_t)).allocate();
  char* block = owner.get();
  arm_subbuffer_charset_t* sb = reinterpret_cast<arm_subbuffer_charset_t*>(block);
  sb->header.format = ARM_SUBBUFFER_CHARSET;
  sb->charset = ARM_CHARSET_UTF8;
  sb->flags = 0;
  push(owner.release());
}

void ArmBuffer::add_buffer(const UString& user_name, bool id_valid, const arm_id_t& id) {
  check_count("add_buffer");
  const char* name = pool_string(user_name, *this);
  block_ptr owner = BlockLayout(sizeof(arm_subbuffer_user_t)).allocate();
  char* block = owner.get();
  arm_subbuffer_user_t* sb = reinterpret_cast<arm_subbuffer_user_t*>(block);
  sb->header.format = ARM_SUBBUFFER_USER;
  sb->name = name;
  sb->id_valid = id_valid ? ARM_TRUE : ARM_FALSE;
  sb->id = id;
  push(owner.release());
}

void ArmBuffer::add_buffer(arm_arrival_time_t arrival_time) {
  check_count("add_buffer");
  block_ptr owner = BlockLayout(sizeof(arm_subbuffer_arrival_time_t)).allocate();
  char* block = owner.get();
  arm_subbuffer_arrival_time_t* sb = reinterpret_cast<arm_subbuffer_arrival_time_t*>(block);
  sb->header.format = ARM_SUBBUFFER_ARRIVAL_TIME;
  sb->opaque_time = arrival_time;
  push(owner.release());
}

void ArmBuffer::add_buffer(ArmMetricValuesBuffer& values) {
  check_count("add_buffer");
  const ArmMetricValuesBuffer::values_t& list = values.values();
  BlockLayout layout(sizeof(arm_subbuffer_metric_values_t));
  // The array shares the record's block, so one free() releases both; with an empty list, metrics
  // is null and the loop below does not run.
  const std::size_t metrics_at = layout.reserve<arm_metric_t>(list.size());
  block_ptr owner = layout.allocate();
  char* block = owner.get();
  arm_subbuffer_metric_values_t* sb = reinterpret_cast<arm_subbuffer_metric_values_t*>(block);
  arm_metric_t* metrics = array_at<arm_metric_t>(block, metrics_at);
  sb->header.format = ARM_SUBBUFFER_METRIC_VALUES;
  sb->count = static_cast<arm_int32_t>(list.size());
  sb->metric_value_array = metrics;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const ArmMetricValuesBuffer::value_t& v = list[i];
    arm_metric_t& m = metrics[i];
    m.slot = v.slot;
    m.format = v.format;
    m.usage = v.usage;
    m.valid = v.valid ? ARM_TRUE : ARM_FALSE;
    switch (v.format) {
      case ARM_METRIC_FORMAT_COUNTER32:
      case ARM_METRIC_FORMAT_GAUGE32:
      // The three 32-bit formats share the union's storage, so writing counter32 serves gauges and
      // numeric ids as well.
      case ARM_METRIC_FORMAT_NUMERICID32: m.metric_u.counter32 = v.value.i32; break;
      case ARM_METRIC_FORMAT_COUNTER64:
      case ARM_METRIC_FORMAT_GAUGE64:
      case ARM_METRIC_FORMAT_NUMERICID64: m.metric_u.counter64 = v.value.i64; break;
      case ARM_METRIC_FORMAT_CNTRDIVR32: m.metric_u.counterdivisor32 = v.value.counter_divisor; break;
      case ARM_METRIC_FORMAT_GAUGEDIVR32: m.metric_u.gaugedivisor32 = v.value.gauge_divisor; break;
      case ARM_METRIC_FORMAT_STRING32:
        // A value without its own text takes the one held by string_metric(). Either is pooled
        // before release_contents() empties the collector.
        m.metric_u.string32 =
            pool_string(v.value.text != nullptr ? *v.value.text : values.string_metric(), *this);
        break;
      default: break;
    }
  }
  push(owner.release());
  values.release_contents();
}

void ArmBuffer::add_buffer(arm_int16_t address_format, arm_int16_t address_length, const arm_uint8_t* address,
                           bool id_valid, const arm_id_t& id) {
  check_count("add_buffer");
  // A null address or a length of 0 or less gives n = 0. That keeps a negative length from turning
  // into a huge size, and the record then holds length 0 with a null pointer; a null address with
  // length 4 ends the same way.
  const std::size_t n =
      (address != nullptr && address_length > 0) ? static_cast<std::size_t>(address_length) : 0;
  BlockLayout layout(sizeof(arm_subbuffer_system_address_t));
  const std::size_t bytes_at = layout.reserve<arm_uint8_t>(n);
  block_ptr owner = layout.allocate();
  char* block = owner.get();
  arm_subbuffer_system_address_t* sb = reinterpret_cast<arm_subbuffer_system_address_t*>(block);
  arm_uint8_t* bytes = array_at<arm_uint8_t>(block, bytes_at);
  if (n > 0) {
    std::memcpy(bytes, address, n);
  }
  sb->header.format = ARM_SUBBUFFER_SYSTEM_ADDRESS;
  sb->address_format = address_format;
  sb->address_length = static_cast<arm_int16_t>(n);
  sb->address = bytes;
  sb->id_valid = id_valid ? ARM_TRUE : ARM_FALSE;
  sb->id = id;
  push(owner.release());
}

void ArmBuffer::add_buffer(const UString& diag_detail) {
  check_count("add_buffer");
  // The pool sees the result of arm_text_prefix(), not the full text, so details that agree after
  // that step share one entry.
  const char* detail = pool_string(arm_text_prefix(diag_detail, DIAG_DETAIL_CHARS), *this);
  block_ptr owner = BlockLayout(sizeof(arm_subbuffer_diag_detail_t)).allocate();
  char* block = owner.get();
  arm_subbuffer_diag_detail_t* sb = reinterpret_cast<arm_subbuffer_diag_detail_t*>(block);
  sb->header.format = ARM_SUBBUFFER_DIAG_DETAIL;
  sb->diag_detail = detail;
  push(owner.release());
}

// The application identity (102) and transaction identity (104) share their first fields; the transaction
// form adds the URI at the end.
void ArmBuffer::add_identity(ArmAppIdentyBuffer& identity, bool with_uri, const UString& uri) {
  check_count("add_buffer");
  const ArmBufferBase::strings_t& strings = identity.strings();
  const std::size_t props = identity.prop_names().size();
  const std::size_t names = identity.ctx_names().size();
  BlockLayout layout(with_uri ? sizeof(arm_subbuffer_tran_identity_t) : sizeof(arm_subbuffer_app_identity_t));
  const std::size_t props_at = layout.reserve<arm_property_t>(props);
  const std::size_t names_at = layout.reserve<const arm_char_t*>(names);
  block_ptr owner = layout.allocate();
  char* block = owner.get();
  arm_property_t* prop_array = array_at<arm_property_t>(block, props_at);
  const arm_char_t** name_array = array_at<const arm_char_t*>(block, names_at);
  for (std::size_t i = 0; i < props; ++i) {
    prop_array[i].name = pool_string(strings[identity.prop_names()[i]], *this);
    prop_array[i].value = pool_string(strings[identity.prop_values()[i]], *this);
  }
  for (std::size_t i = 0; i < names; ++i) {
    name_array[i] = pool_string(strings[identity.ctx_names()[i]], *this);
  }
  // The two record types are unrelated in C but name these fields alike, so a generic lambda fills
  // either. It returns the typed pointer so that the transaction form can set uri.
  auto fill = [&](auto* sb, arm_int32_t format) {
    sb->header.format = format;
    sb->identity_property_count = static_cast<arm_int32_t>(props);
    sb->identity_property_array = prop_array;
    sb->context_name_count = static_cast<arm_int32_t>(names);
    sb->context_name_array = name_array;
    return sb;
  };
  if (with_uri) {
    fill(reinterpret_cast<arm_subbuffer_tran_identity_t*>(block), ARM_SUBBUFFER_TRAN_IDENTITY)->uri =
        uri.empty() ? nullptr : pool_string(uri, *this);
  } else {
    fill(reinterpret_cast<arm_subbuffer_app_identity_t*>(block), ARM_SUBBUFFER_APP_IDENTITY);
  }
  push(owner.release());
  // Comes last because strings refers to the collector's own texts, which this call clears.
  identity.release_contents();
}

// Context values go to the positions of their names, so that they line up with the context names of the
// identity; positions no value was given for stay null.
void ArmBuffer::add_context(ArmAppContextBuffer& context, bool with_uri, const UString& uri) {
  check_count("add_buffer");
  const ArmBufferBase::strings_t& strings = context.strings();
  const ArmBufferBase::indices_t& indices = context.indices();
  std::size_t slots = 0;
  for (int at : indices) {
    // The array must reach the highest position used, not just hold the number of values.
    // Positions 2 and 0 give 3 slots: the first value goes to slot 2, the second to slot 0, and
    // slot 1 stays null.
    slots = std::max(slots, static_cast<std::size_t>(at) + 1);
  }
  BlockLayout layout(with_uri ? sizeof(arm_subbuffer_tran_context_t) : sizeof(arm_subbuffer_app_context_t));
  const std::size_t values_at = layout.reserve<const arm_char_t*>(slots);
  block_ptr owner = layout.allocate();
  char* block = owner.get();
  const arm_char_t** value_array = array_at<const arm_char_t*>(block, values_at);
  for (std::size_t i = 0; i < indices.size(); ++i) {
    // strings and indices run in parallel, so value i belongs at indices[i]; a later value for the
    // same position replaces the earlier one.
    value_array[indices[i]] = pool_string(strings[i], *this);
  }
  auto fill = [&](auto* sb, arm_int32_t format) {
    sb->header.format = format;
    sb->context_value_count = static_cast<arm_int32_t>(slots);
    sb->context_value_array = value_array;
    return sb;
  };
  if (with_uri) {
    fill(reinterpret_cast<arm_subbuffer_tran_context_t*>(block), ARM_SUBBUFFER_TRAN_CONTEXT)->uri =
        uri.empty() ? nullptr : pool_string(uri, *this);
  } else {
    fill(reinterpret_cast<arm_subbuffer_app_context_t*>(block), ARM_SUBBUFFER_APP_CONTEXT);
  }
  push(owner.release());
  context.release_contents();
}

// This and the next three overloads choose the record form; the application forms pass an empty
// UString that add_identity() and add_context() do not read.
void ArmBuffer::add_buffer(ArmAppIdentyBuffer& identity) { add_identity(identity, false, UString()); }

void ArmBuffer::add_buffer(ArmTransIdentyBuffer& identity) { add_identity(identity, true, identity.uri()); }

void ArmBuffer::add_buffer(ArmAppContextBuffer& context) { add_context(context, false, UString()); }

void ArmBuffer::add_buffer(ArmTransContextBuffer& context) { add_context(context, true, context.uri()); }

void ArmBuffer::add_buffer(ArmMetricBindingsBuffer& bindings) {
  check_count("add_buffer");
  const ArmMetricBindingsBuffer::bindings_t& list = bindings.bindings();
  BlockLayout layout(sizeof(arm_subbuffer_metric_bindings_t));
  const std::size_t list_at = layout.reserve<arm_metric_binding_t>(list.size());
  block_ptr owner = layout.allocate();
  char* block = owner.get();
  arm_subbuffer_metric_bindings_t* sb = reinterpret_cast<arm_subbuffer_metric_bindings_t*>(block);
  arm_metric_binding_t* array = array_at<arm_metric_binding_t>(block, list_at);
  // An empty list has a null array here, and memcpy() may not be given null pointers even for 0
  // bytes.
  if (!list.empty()) {
    std::memcpy(array, list.data(), list.size() * sizeof(arm_metric_binding_t));
  }
  sb->header.format = ARM_SUBBUFFER_METRIC_BINDINGS;
  sb->count = static_cast<arm_int32_t>(list.size());
  sb->metric_binding_array = array;
  push(owner.release());
  bindings.release_contents();
}

}  // namespace Kesh
