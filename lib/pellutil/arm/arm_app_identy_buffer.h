// Kesh::ArmAppIdentyBuffer: collects the identity properties (name and value) and the context property names
// of an ARM application or transaction, to be moved into a Kesh::ArmBuffer as an identity sub-buffer. Context
// values are later given by position, so the buffer remembers each context name's position among the names.
#ifndef KESH_ARM_APP_IDENTY_BUFFER_H
#define KESH_ARM_APP_IDENTY_BUFFER_H

#include <map>

#include "lib/pellutil/arm/arm_buffer_base.h"

namespace Kesh {

class ArmAppIdentyBuffer : public ArmBufferBase {
 public:
  typedef std::map<UString, int> ctx_indicies_t;  // context name -> position among the context names

  // Identity properties and context names together; one more is refused.
  static constexpr int MAX_PROPERTIES = 19;

  ArmAppIdentyBuffer();
  ~ArmAppIdentyBuffer();

  // Both raise Kesh::TAVException (reason 40, TXLSV0670E) when MAX_PROPERTIES are already held.
  void add_identity_prop(const UString& name, const UString& value);
  void add_context_prop(const UString& name);

  int num_identity_props() const { return static_cast<int>(prop_names_.size()); }
  int num_context_props() const { return static_cast<int>(ctx_names_.size()); }

  // Hands the name-to-position map over to the caller and empties the buffer's own.
  ctx_indicies_t ctx_indicies();

  const indices_t& prop_names() const { return prop_names_; }
  const indices_t& prop_values() const { return prop_values_; }
  const indices_t& ctx_names() const { return ctx_names_; }

 protected:
  friend class ArmBuffer;
  // Removes the texts and index lists once they are moved into a buffer; the map stays.
  void release_contents();

 private:
  void check_room() const;

  indices_t prop_names_;
  indices_t prop_values_;
  indices_t ctx_names_;
  ctx_indicies_t ctx_indicies_;
};

}  // namespace Kesh

#endif  // KESH_ARM_APP_IDENTY_BUFFER_H
