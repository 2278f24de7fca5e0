/*
 * Keeps a message as two parallel arrays, where slot i of names belongs to slot i of values for
 * every i below count. Elements enter only through ireq_msg_add_element, which copies both texts
 * into the message's area; parsing uses it too, so a parsed message does not point into the text
 * it was read from. Printing measures first and then fills one block, and parsing undoes its line
 * feed escape. The two list functions at the end work on plain string arrays, not on messages.
 */
#include "applets/webcm/wqweb/lib/ireq/ireq_msg.h"

#include <cstring>

#include "applets/webcm/wqweb/lib/msgs/ireq_lib_msgs.h"
#include "platform/vcstore/base/imsg.h"

namespace {

constexpr int k_growth = 10;
constexpr int k_parse_error = 3;

// A capacity of 0 still gets one slot, so zero bytes are never requested. The message's own
// capacity stays 0, and the first add then grows it to 10.
char** alloc_texts(stg_area_t area, int capacity) {
  return static_cast<char**>(
      stg_alloc(area, sizeof(char*) * static_cast<size_t>(capacity > 0 ? capacity : 1)));
}

// Length once escaped, without the terminator: x, line feed, y counts 1 + 2 + 1 = 4. It has to
// agree with what ireq_msg_to_string writes, or the block sized from it would be overrun.
size_t escaped_length(const char* value) {
  size_t n = 0;
  for (const char* p = value; *p != '\0'; ++p) {
    n += *p == '\n' ? 2 : 1;
  }
  return n;
}

}  // namespace

extern "C" {

ireq_msg_t* ireq_msg_alloc(stg_area_t area, int capacity) {
  if (area == nullptr || capacity < 0) {
    return nullptr;
  }
  ireq_msg_t* msg = static_cast<ireq_msg_t*>(stg_alloc(area, sizeof(ireq_msg_t)));
  if (msg == nullptr) {
    return nullptr;
  }
  msg->area = area;
  msg->count = 0;
  msg->capacity = capacity;
  msg->names = alloc_texts(area, capacity);
  msg->values = alloc_texts(area, capacity);
  return msg->names != nullptr && msg->values != nullptr ? msg : nullptr;
}

ireq_msg_t* ireq_msg_create(stg_area_t area, const char* protocol, const char* version, int capacity) {
  ireq_msg_t* msg = ireq_msg_alloc(area, capacity);
  if (msg == nullptr || !ireq_msg_add_element(msg, IREQ_MSG_PROTOCOL, protocol) ||
      !ireq_msg_add_element(msg, IREQ_MSG_VERSION, version)) {
    return nullptr;
  }
  return msg;
}

int ireq_msg_add_element(ireq_msg_t* msg, const char* name, const char* value) {
  if (msg == nullptr || name == nullptr || value == nullptr) {
    return 0;
  }
  // A message made for 2 elements grows to 12, 22, 32 and so on. Only the pointers move to the new
  // arrays; the old arrays stay in the area.
  if (msg->count >= msg->capacity) {
    const int capacity = msg->capacity + k_growth;
    char** names = alloc_texts(msg->area, capacity);
    char** values = alloc_texts(msg->area, capacity);
    if (names == nullptr || values == nullptr) {
      return 0;
    }
    for (int i = 0; i < msg->count; ++i) {
      names[i] = msg->names[i];
      values[i] = msg->values[i];
    }
    msg->names = names;
    msg->values = values;
    msg->capacity = capacity;
  }
  // Both copies are made before a slot is filled, so a failed add leaves count and the existing
  // elements as they were.
  char* name_copy = stg_area_strdup(msg->area, name);
  char* value_copy = stg_area_strdup(msg->area, value);
  if (name_copy == nullptr || value_copy == nullptr) {
    return 0;
  }
  msg->names[msg->count] = name_copy;
  msg->values[msg->count] = value_copy;
  ++msg->count;
  return 1;
}

int ireq_msg_find(const ireq_msg_t* msg, const char* name) {
  if (msg == nullptr || name == nullptr) {
    return -1;
  }
  for (int i = 0; i < msg->count; ++i) {
    if (std::strcmp(msg->names[i], name) == 0) {
      return i;
    }
  }
  return -1;
}

int ireq_msg_get_element(const ireq_msg_t* msg, const char* name, const char** value) {
  // A null message also gives -1 here, so msg->values is read only after a match. The value handed
  // out points into the message and is not a copy.
  const int at = ireq_msg_find(msg, name);
  if (value != nullptr) {
    *value = at >= 0 ? msg->values[at] : nullptr;
  }
  return at >= 0 ? 1 : 0;
}

const char* ireq_msg_next_key(const ireq_msg_t* msg, int* position) {
  if (msg == nullptr || position == nullptr) {
    return nullptr;
  }
  // Stepping before looking is why a walk starts at -1. The same position indexes msg->values for
  // the name returned, and it keeps rising on calls past the end.
  ++*position;
  return *position >= 0 && *position < msg->count ? msg->names[*position] : nullptr;
}

int ireq_msg_to_string(const ireq_msg_t* msg, stg_area_t area, char** text) {
  if (text != nullptr) {
    *text = nullptr;
  }
  if (msg == nullptr || area == nullptr || text == nullptr) {
    return 1;
  }
  size_t size = 1;
  for (int i = 0; i < msg->count; ++i) {
    // The 3 covers "=" and the line feed with one byte to spare: a=1 is counted as 5 and writes 4.
    // The initial 1 is the terminator and the whole size for an empty message.
    size += std::strlen(msg->names[i]) + escaped_length(msg->values[i]) + 3;
  }
  char* out = static_cast<char*>(stg_alloc(area, size));
  if (out == nullptr) {
    return 1;
  }
  char* end = out;
  for (int i = 0; i < msg->count; ++i) {
    const size_t n = std::strlen(msg->names[i]);
    std::memcpy(end, msg->names[i], n);
    end += n;
    *end++ = '=';
    for (const char* p = msg->values[i]; *p != '\0'; ++p) {
      if (*p == '\n') {
        *end++ = '\\';
        *end++ = 'n';
      } else {
        *end++ = *p;
      }
    }
    *end++ = '\n';
  }
  *end = '\0';
  *text = out;
  return 0;
}

ireq_msg_t* ireq_msg_from_string(stg_area_t area, const char* text) {
  if (text == nullptr) {
    return nullptr;
  }
  // Each element uses up one line feed, so this count is enough capacity and parsing never has to
  // grow the arrays.
  int lines = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    lines += *p == '\n' ? 1 : 0;
  }
  ireq_msg_t* msg = ireq_msg_alloc(area, lines);
  if (msg == nullptr) {
    return nullptr;
  }
  // One block serves every line because the add copies out of it. The name's terminator takes the
  // room of "=" and the value's that of the line feed, so no line needs more than its own length.
  const size_t total = std::strlen(text);
  char* scratch = static_cast<char*>(stg_alloc(area, total + 1));
  if (scratch == nullptr) {
    return nullptr;
  }
  for (const char* line = text; *line != '\0';) {
    const char* lf = std::strchr(line, '\n');
    const char* eq = std::strchr(line, '=');
    // strchr searches beyond the current line. For a line abc followed by d=e it finds the "=" of
    // the second line, and only the comparison with lf makes the first line fail.
    bool ok = lf != nullptr && eq != nullptr && eq < lf;
    if (ok) {
      const size_t name_length = static_cast<size_t>(eq - line);
      std::memcpy(scratch, line, name_length);
      scratch[name_length] = '\0';
      char* value = scratch + name_length + 1;
      char* out = value;
      for (const char* p = eq + 1; p < lf; ++p) {
        if (p[0] == '\\' && p + 1 < lf && p[1] == 'n') {
          *out++ = '\n';
          ++p;
        } else {
          *out++ = *p;
        }
      }
      *out = '\0';
      ok = ireq_msg_add_element(msg, scratch, value) == 1;
    }
    // One bad line drops the whole message, including elements already added. The error gets the
    // full input, not just the line that failed.
    if (!ok) {
      imsg_print(IMSG_KIND_ERROR, _ireq_lib_libireq_msg_table_adr(), k_parse_error, "ireq_msg_from_string",
                 text);
      return nullptr;
    }
    line = lf + 1;
  }
  return msg;
}

int ireq_msg_delimited_list_to_array(stg_area_t area, const char* text, char delimiter, char*** array,
                                     int* count) {
  if (array == nullptr || count == nullptr || text == nullptr) {
    return 1;
  }
  // One more than the delimiters: a;;b; gives a, empty, b, empty, and an empty text gives one
  // empty piece.
  int pieces = 1;
  for (const char* p = text; *p != '\0'; ++p) {
    pieces += *p == delimiter ? 1 : 0;
  }
  char** out = alloc_texts(area, pieces);
  if (out == nullptr) {
    return 1;
  }
  const char* start = text;
  for (int i = 0; i < pieces; ++i) {
    const char* end = std::strchr(start, delimiter);
    const size_t n = end != nullptr ? static_cast<size_t>(end - start) : std::strlen(start);
    // *array and *count are set only after every piece is copied, so a failure here leaves both
    // untouched.
    out[i] = static_cast<char*>(stg_alloc(area, n + 1));
    if (out[i] == nullptr) {
      return 1;
    }
    std::memcpy(out[i], start, n);
    out[i][n] = '\0';
    start = end != nullptr ? end + 1 : start + n;
  }
  *array = out;
  *count = pieces;
  return 0;
}

// A count of 0 gives the empty text, which ireq_msg_delimited_list_to_array reads back as one
// empty piece, not as none.
int ireq_msg_array_to_delimited_list(stg_area_t area, char* const* array, int count, char** text,
                                     char delimiter) {
  if (text == nullptr || (array == nullptr && count > 0)) {
    return 1;
  }
  size_t size = 1;
  for (int i = 0; i < count; ++i) {
    // A null entry is joined as an empty text. The extra byte is for a delimiter, which the first
    // entry does not use: a;b is sized 5 and fills 4.
    size += (array[i] != nullptr ? std::strlen(array[i]) : 0) + 1;
  }
  char* out = static_cast<char*>(stg_alloc(area, size));
  if (out == nullptr) {
    return 1;
  }
  char* end = out;
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      *end++ = delimiter;
    }
    if (array[i] != nullptr) {
      const size_t n = std::strlen(array[i]);
      std::memcpy(end, array[i], n);
      end += n;
    }
  }
  *end = '\0';
  *text = out;
  return 0;
}

}  // extern "C"
