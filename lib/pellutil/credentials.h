// Kesh::Credentials: the identity of a user with a primary group, further groups and three texts, and their
// binary file form (no header, every count a little-endian unsigned 16-bit number):
//   group count N; N + 2 identity records (user, primary group, the groups in order), each a length L, the
//   type byte and L data bytes; and, read only when asked for, three text records (a byte count and that
//   many bytes of UTF-8) holding the first, the third and the second text.
#ifndef KESH_CREDENTIALS_H
#define KESH_CREDENTIALS_H

#include <cstdio>
#include <string>
#include <vector>

#include "lib/pellutil/identity.h"
#include "lib/pellutil/ustring.h"

namespace Kesh {

class Credentials {
 public:
  // An ordered list of identities with value semantics.
  class group_list_t {
   public:
    typedef std::vector<Identity>::iterator iterator;
    typedef std::vector<Identity>::const_iterator const_iterator;

    std::size_t size() const { return items_.size(); }
    Identity& operator[](std::size_t i) { return items_[i]; }
    const Identity& operator[](std::size_t i) const { return items_[i]; }
    iterator begin() { return items_.begin(); }
    iterator end() { return items_.end(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    void clear() { items_.clear(); }
    void reserve(std::size_t n) { items_.reserve(n); }
    void push_back(const Identity& identity) { items_.push_back(identity); }
    bool operator==(const group_list_t& other) const { return items_ == other.items_; }
    bool operator!=(const group_list_t& other) const { return !(*this == other); }

   private:
    std::vector<Identity> items_;
  };

  // The three texts (their meaning is the creator's), the user, the primary group and the other groups.
  UString text[3];
  Identity user;
  Identity primary_group;
  group_list_t groups;

  // True when the identity is the primary group or in the group list; the user identity is not consulted.
  bool in_group_list(const Identity& identity) const;

  // Writes the file without the texts. Raises RuntimeException with TXLSV0665E (open), TXLSV0667E (write,
  // also for more groups than the count can hold) or TXLSV0668E (close).
  void write_to_file(const std::string& file_name) const;
  // Replaces the identities and the group list, and the texts when `read_texts` is set; nothing changes
  // when the file cannot be read whole. Raises RuntimeException with TXLSV0665E (open) or TXLSV0666E
  // (read, also for an identity longer than the 16-bit length can hold).
  void read_from_file(const std::string& file_name, bool read_texts);
  // Reads one text record; `file_name` is for the message.
  static UString read_string(const std::string& file_name, std::FILE* file);
};

}  // namespace Kesh

#endif  // KESH_CREDENTIALS_H
