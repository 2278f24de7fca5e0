#include "platform/yonlog/yl_escape.h"

namespace Log {

void append_escaped(std::string& out, const char* text) {
  for_each_escaped_piece(text, [&out](const char* data, std::size_t size) { out.append(data, size); });
}

}  // namespace Log
