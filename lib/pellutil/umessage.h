// Kesh::UMessage: a reference to one entry of a module's message catalogue plus copies of the values for its
// placeholders. The text is produced only when asked for, in the locale asked for, through the logging
// library.
//
// A catalogue is an array of zero-terminated texts: entry 0 is "<name> <count>", entries 1 to count are the
// messages, each starting with its identifier ("TXLSV", four digits, a severity letter). Code addresses an
// entry by its 1-based index. When no text can be had the result is "Could not locate Catalog File".
#ifndef KESH_UMESSAGE_H
#define KESH_UMESSAGE_H

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "lib/pellutil/ustring.h"

union cxPrintfArgVal;

namespace Kesh {

class Resource;

class UMessage {
 public:
  typedef const char* const* catalog_t;

  // One placeholder value, held by copy. Kinds 6 to 9 own heap copies, duplicated when the argument is
  // copied.
  class Arg {
   public:
    enum arg_type_t {
      ARG_NIL = 0,
      ARG_CHAR = 1,
      ARG_INT = 2,    // int or unsigned int
      ARG_LONG = 3,   // long or unsigned long (64 bits here; the whole value is kept)
      ARG_INT64 = 4,  // long long or unsigned long long
      ARG_DOUBLE = 5,
      ARG_CSTRING = 6,   // zero-terminated bytes
      ARG_STRING = 7,    // std::string
      ARG_USTRING = 8,   // wide or Unicode text, held as its UTF-8 form
      ARG_RESOURCE = 9,  // a clone of the resource; prints its selector text
    };

    static const Arg nil;

    Arg();
    Arg(char c);
    Arg(int v);
    Arg(unsigned int v);
    Arg(long v);
    Arg(unsigned long v);
    Arg(long long v);
    Arg(unsigned long long v);
    Arg(double v);
    Arg(const char* bytes);
    Arg(const std::string& bytes);
    Arg(const wchar_t* text);
    Arg(const UChar* text);
    Arg(const UString& text);
    Arg(const Resource& resource);
    Arg(const Arg& other);
    Arg& operator=(const Arg& other);
    virtual ~Arg();

    arg_type_t type() const { return type_; }

   private:
    friend class UMessage;

    // Fills the formatter's cell. A resource's selector text is kept in `keep` until the formatting is done.
    void get_print_val(cxPrintfArgVal& cell, std::deque<std::string>& keep) const;
    void copy_value(const Arg& other);
    void release();

    arg_type_t type_;
    union {
      char c;
      std::int32_t i32;
      std::int64_t i64;
      double d;
      char* bytes;
      std::string* str;
      Utf8String* utf8;
      Resource* resource;
    } value_;
  };

  typedef std::vector<const Arg*> arg_list_t;

  // A plain ordered list of messages.
  class collection_t {
   public:
    typedef std::vector<UMessage>::iterator iterator;
    typedef std::vector<UMessage>::const_iterator const_iterator;

    collection_t();
    collection_t(const collection_t& other);
    ~collection_t();
    collection_t& operator=(const collection_t& other);

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    UMessage& operator[](std::size_t i) { return items_[i]; }
    const UMessage& operator[](std::size_t i) const { return items_[i]; }
    iterator begin() { return items_.begin(); }
    iterator end() { return items_.end(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }

    collection_t& operator+=(const collection_t& other);  // appends all of other's messages
    void reserve(std::size_t n) { items_.reserve(n); }
    void clear() { items_.clear(); }
    void push_back(const UMessage& m) { items_.push_back(m); }

   private:
    std::vector<UMessage> items_;
  };

  // No catalogue, index -1, no arguments.
  static const UMessage nil;

  UMessage();
  // Nil arguments are skipped wherever they stand, so the arguments after them move up.
  UMessage(catalog_t catalog, int index, const Arg& a1 = Arg(), const Arg& a2 = Arg());
  UMessage(catalog_t catalog, int index, const Arg& a1, const Arg& a2, const Arg& a3, const Arg& a4 = Arg(),
           const Arg& a5 = Arg(), const Arg& a6 = Arg(), const Arg& a7 = Arg(), const Arg& a8 = Arg(),
           const Arg& a9 = Arg(), const Arg& a10 = Arg());
  UMessage(const UMessage& other);
  UMessage& operator=(const UMessage& other);
  ~UMessage();

  // True when the catalogue is null and the index -1, whatever the arguments.
  bool is_nil() const;

  // The text for a locale (null: the default locale); empty when there is no catalogue or the index is -1.
  UString message_string(const char* locale = nullptr) const;

  // A catalogue entry formatted with the arguments; the core form takes a locale, the others use the default.
  static UString sprintf(catalog_t catalog, int index, const arg_list_t& args, const char* locale);
  static UString sprintf(catalog_t catalog, int index, const Arg& a1 = Arg());
  static UString sprintf(catalog_t catalog, int index, const Arg& a1, const Arg& a2, const Arg& a3 = Arg(),
                         const Arg& a4 = Arg(), const Arg& a5 = Arg(), const Arg& a6 = Arg(),
                         const Arg& a7 = Arg(), const Arg& a8 = Arg(), const Arg& a9 = Arg(),
                         const Arg& a10 = Arg());

  // A literal printf-style format (UTF-8) formatted with the arguments.
  static UString sprintf(const char* format, const arg_list_t& args);
  static UString sprintf(const char* format, const Arg& a1 = Arg());
  static UString sprintf(const char* format, const Arg& a1, const Arg& a2, const Arg& a3 = Arg(),
                         const Arg& a4 = Arg(), const Arg& a5 = Arg(), const Arg& a6 = Arg(),
                         const Arg& a7 = Arg(), const Arg& a8 = Arg(), const Arg& a9 = Arg(),
                         const Arg& a10 = Arg());
  static UString sprintf(const UString& format, const arg_list_t& args);
  static UString sprintf(const UString& format, const Arg& a1 = Arg());
  static UString sprintf(const UString& format, const Arg& a1, const Arg& a2, const Arg& a3 = Arg(),
                         const Arg& a4 = Arg(), const Arg& a5 = Arg(), const Arg& a6 = Arg(),
                         const Arg& a7 = Arg(), const Arg& a8 = Arg(), const Arg& a9 = Arg(),
                         const Arg& a10 = Arg());

 private:
  void add_args(std::initializer_list<const Arg*> args);

  catalog_t catalog_;
  std::int32_t index_;
  std::vector<Arg> args_;
};

}  // namespace Kesh

#endif  // KESH_UMESSAGE_H
