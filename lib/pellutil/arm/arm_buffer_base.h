// Kesh::ArmBufferBase: the ordered list of texts that the ARM collector classes fill before their contents
// are moved into a Kesh::ArmBuffer.
#ifndef KESH_ARM_BUFFER_BASE_H
#define KESH_ARM_BUFFER_BASE_H

#include <vector>

#include "lib/pellutil/ustring.h"

namespace Kesh {

class ArmBufferBase {
 public:
  typedef std::vector<UString> strings_t;
  typedef std::vector<int> indices_t;  // positions in strings, or positions among context names

  ArmBufferBase();
  ~ArmBufferBase();

  const strings_t& strings() const { return strings_; }

 protected:
  // Appends the text and answers its position in strings.
  int add_string(const UString& text);

  strings_t strings_;
};

}  // namespace Kesh

#endif  // KESH_ARM_BUFFER_BASE_H
