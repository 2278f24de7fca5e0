/*
 * Keeps a message as a catalogue pointer, an index and owned argument values, and turns it into
 * text on request. message_string passes pointers to the stored arguments to the catalogue form of
 * sprintf, which fetches the entry for the locale and hands it to the literal-format form. The
 * other sprintf overloads end in that same form, where each argument fills one cell and one kind
 * for the logging library. Cells may borrow memory from the arguments, so these must outlive the
 * formatting call.
 */
#include "lib/pellutil/umessage.h"

#include <cstring>

#include "lib/pellutil/resource.h"
#include "platform/yonlog/yl_msg.h"

namespace Kesh {

namespace {

const char kNoCatalogText[] = "Could not locate Catalog File";
// Compared by content in library_failed, so it has to match the library's wording exactly. A
// catalogue entry with this same text also counts as a failure.
const char kLibraryDefaultText[] = "default YonLog message";

// The buffer comes from new[], so release() frees it with delete[]. Null stays null.
char* copy_bytes(const char* bytes) {
  if (bytes == nullptr) {
    return nullptr;
  }
  const std::size_t n = std::strlen(bytes) + 1;
  char* p = new char[n];
  std::memcpy(p, bytes, n);
  return p;
}

// What the logging library answered: the text as UTF-8, or null or its default text when it had none.
bool library_failed(const char* answer) {
  return answer == nullptr || std::strcmp(answer, kLibraryDefaultText) == 0;
}

UString no_catalog_text() { return UString(kNoCatalogText, "UTF-8"); }

// Has to agree with the cell member that get_print_val writes: d for Double, s for Text, i for
// Integer. A new argument kind needs a case in both places, or the default here labels its cell an
// integer.
Log::YlCellKind cell_kind(UMessage::Arg::arg_type_t type) {
  switch (type) {
    case UMessage::Arg::ARG_DOUBLE: return Log::YlCellKind::Double;
    case UMessage::Arg::ARG_CSTRING:
    case UMessage::Arg::ARG_STRING:
    case UMessage::Arg::ARG_USTRING:
    case UMessage::Arg::ARG_RESOURCE: return Log::YlCellKind::Text;
    default: return Log::YlCellKind::Integer;
  }
}

// The list holds the caller's pointers, not copies, so it is valid only while those arguments
// live. Temporaries passed to a sprintf overload last until the end of the calling expression,
// which covers the formatting.
UMessage::arg_list_t present(std::initializer_list<const UMessage::Arg*> args) {
  UMessage::arg_list_t list;
  for (const UMessage::Arg* a : args) {
    if (a->type() != UMessage::Arg::ARG_NIL) {
      list.push_back(a);
    }
  }
  return list;
}

}  // namespace

// ---- Arg
// ------------------------------------------------------------------------------------------------------

const UMessage::Arg UMessage::Arg::nil;

UMessage::Arg::Arg() : type_(ARG_NIL) { value_.i64 = 0; }

UMessage::Arg::Arg(char c) : type_(ARG_CHAR) {
  value_.i64 = 0;
  value_.c = c;
}

UMessage::Arg::Arg(int v) : type_(ARG_INT) {
  value_.i64 = 0;
  value_.i32 = v;
}

UMessage::Arg::Arg(unsigned int v) : type_(ARG_INT) {
  value_.i64 = 0;
  // UINT_MAX is stored as -1 and sign-extended in the cell: %u still prints 4294967295, but %lld
  // prints -1.
  value_.i32 = static_cast<std::int32_t>(v);
}

UMessage::Arg::Arg(long v) : type_(ARG_LONG) { value_.i64 = v; }

UMessage::Arg::Arg(unsigned long v) : type_(ARG_LONG) { value_.i64 = static_cast<std::int64_t>(v); }

UMessage::Arg::Arg(long long v) : type_(ARG_INT64) { value_.i64 = v; }

UMessage::Arg::Arg(unsigned long long v) : type_(ARG_INT64) { value_.i64 = static_cast<std::int64_t>(v); }

UMessage::Arg::Arg(double v) : type_(ARG_DOUBLE) { value_.d = v; }

UMessage::Arg::Arg(const char* bytes) : type_(ARG_CSTRING) { value_.bytes = copy_bytes(bytes); }

UMessage::Arg::Arg(const std::string& bytes) : type_(ARG_STRING) { value_.str = new std::string(bytes); }

UMessage::Arg::Arg(const wchar_t* text) : type_(ARG_USTRING) {
  value_.utf8 = new Utf8String(UString(text).utf8_str());
}

UMessage::Arg::Arg(const UChar* text) : type_(ARG_USTRING) {
  value_.utf8 = new Utf8String(UString(text).utf8_str());
}

UMessage::Arg::Arg(const UString& text) : type_(ARG_USTRING) {
  value_.utf8 = new Utf8String(text.utf8_str());
}

UMessage::Arg::Arg(const Resource& resource) : type_(ARG_RESOURCE) { value_.resource = resource.clone(); }

UMessage::Arg::Arg(const Arg& other) : type_(ARG_NIL) {
  value_.i64 = 0;
  copy_value(other);
}

UMessage::Arg& UMessage::Arg::operator=(const Arg& other) {
  // Without this test, self-assignment would release the value and then copy the nil that release
  // leaves behind.
  if (this != &other) {
    release();
    copy_value(other);
  }
  return *this;
}

UMessage::Arg::~Arg() { release(); }

// Expects an object that owns nothing, as the old pointer is overwritten without being freed.
// Owning kinds get a fresh heap copy, so each argument can free its own value; the rest are copied
// as the whole union.
void UMessage::Arg::copy_value(const Arg& other) {
  type_ = other.type_;
  switch (type_) {
    case ARG_CSTRING: value_.bytes = copy_bytes(other.value_.bytes); break;
    case ARG_STRING: value_.str = new std::string(*other.value_.str); break;
    case ARG_USTRING: value_.utf8 = new Utf8String(*other.value_.utf8); break;
    case ARG_RESOURCE:
      value_.resource = other.value_.resource != nullptr ? other.value_.resource->clone() : nullptr;
      break;
    default: value_ = other.value_; break;
  }
}

// The type selects the matching form of delete, so it must be read before it is reset. Ending as
// nil means a second call frees nothing.
void UMessage::Arg::release() {
  switch (type_) {
    case ARG_CSTRING: delete[] value_.bytes; break;
    case ARG_STRING: delete value_.str; break;
    case ARG_USTRING: delete value_.utf8; break;
    case ARG_RESOURCE: delete value_.resource; break;
    default: break;
  }
  type_ = ARG_NIL;
  value_.i64 = 0;
}

// Text cells point into this argument's own storage, so it must stay unchanged until formatting
// ends. Only the resource text is a temporary and needs keep.
void UMessage::Arg::get_print_val(cxPrintfArgVal& cell, std::deque<std::string>& keep) const {
  cell.i = 0;
  switch (type_) {
    case ARG_NIL: break;
    // Going through signed char gives -3 for a char holding -3 even where plain char is unsigned.
    case ARG_CHAR: cell.i = static_cast<signed char>(value_.c); break;
    case ARG_INT: cell.i = value_.i32; break;
    case ARG_LONG:
    case ARG_INT64: cell.i = value_.i64; break;
    case ARG_DOUBLE: cell.d = value_.d; break;
    case ARG_CSTRING: cell.s = value_.bytes; break;
    case ARG_STRING: cell.s = value_.str->c_str(); break;
    case ARG_USTRING: cell.s = value_.utf8->c_str(); break;
    case ARG_RESOURCE:
      if (value_.resource == nullptr) {
        cell.s = nullptr;
      } else {
        // A deque's push_back leaves existing elements in place, so pointers given to earlier
        // cells stay valid. A growing vector could move its strings and break them.
        keep.push_back(value_.resource->selector().utf8_str().std_str());
        cell.s = keep.back().c_str();
      }
      break;
  }
}

// ---- collection_t
// ---------------------------------------------------------------------------------------------

UMessage::collection_t::collection_t() = default;

UMessage::collection_t::collection_t(const collection_t& other) = default;

UMessage::collection_t::~collection_t() = default;

UMessage::collection_t& UMessage::collection_t::operator=(const collection_t& other) = default;

UMessage::collection_t& UMessage::collection_t::operator+=(const collection_t& other) {
  // A vector may not insert its own range into itself, as growth invalidates the source iterators.
  // Going through a copy, a list of four becomes eight.
  if (this == &other) {
    const std::vector<UMessage> copy = other.items_;
    items_.insert(items_.end(), copy.begin(), copy.end());
  } else {
    items_.insert(items_.end(), other.items_.begin(), other.items_.end());
  }
  return *this;
}

// ---- UMessage
// -------------------------------------------------------------------------------------------------

const UMessage UMessage::nil;

UMessage::UMessage() : catalog_(nullptr), index_(-1) {}

UMessage::UMessage(catalog_t catalog, int index, const Arg& a1, const Arg& a2)
    : catalog_(catalog), index_(index) {
  // Reserving up front avoids regrowth, which would copy each Arg again, heap values included, as
  // Arg has no move constructor.
  args_.reserve(2);
  add_args({&a1, &a2});
}

UMessage::UMessage(catalog_t catalog, int index, const Arg& a1, const Arg& a2, const Arg& a3, const Arg& a4,
                   const Arg& a5, const Arg& a6, const Arg& a7, const Arg& a8, const Arg& a9, const Arg& a10)
    : catalog_(catalog), index_(index) {
  args_.reserve(10);
  add_args({&a1, &a2, &a3, &a4, &a5, &a6, &a7, &a8, &a9, &a10});
}

UMessage::UMessage(const UMessage& other) = default;

UMessage& UMessage::operator=(const UMessage& other) = default;

UMessage::~UMessage() = default;

// Stores copies, so the caller's arguments may go away afterwards. With (nil, 5, nil, "text") the
// first placeholder receives 5 and the second "text".
void UMessage::add_args(std::initializer_list<const Arg*> args) {
  for (const Arg* a : args) {
    if (a->type() != Arg::ARG_NIL) {
      args_.push_back(*a);
    }
  }
}

bool UMessage::is_nil() const { return catalog_ == nullptr && index_ == -1; }

UString UMessage::message_string(const char* locale) const {
  // Either condition is enough for an empty result, whereas is_nil needs both. A null catalogue
  // with index 1 therefore gives no text yet is not nil.
  if (catalog_ == nullptr || index_ == -1) {
    return UString();
  }
  arg_list_t list;
  list.reserve(args_.size());
  for (const Arg& a : args_) {
    list.push_back(&a);
  }
  return sprintf(catalog_, index_, list, locale);
}

UString UMessage::sprintf(catalog_t catalog, int index, const arg_list_t& args, const char* locale) {
  const char* format = Log::YlMsg::format(catalog, index, locale);
  if (library_failed(format)) {
    return no_catalog_text();
  }
  return sprintf(format, args);
}

UString UMessage::sprintf(catalog_t catalog, int index, const Arg& a1) {
  return sprintf(catalog, index, present({&a1}), nullptr);
}

UString UMessage::sprintf(catalog_t catalog, int index, const Arg& a1, const Arg& a2, const Arg& a3,
                          const Arg& a4, const Arg& a5, const Arg& a6, const Arg& a7, const Arg& a8,
                          const Arg& a9, const Arg& a10) {
  return sprintf(catalog, index, present({&a1, &a2, &a3, &a4, &a5, &a6, &a7, &a8, &a9, &a10}), nullptr);
}

UString UMessage::sprintf(const char* format, const arg_list_t& args) {
  // Cells and kinds run parallel to args, index by index. A null pointer in args keeps its place
  // as integer 0, unlike the nil arguments that present() removes.
  std::vector<cxPrintfArgVal> cells(args.size());
  std::vector<Log::YlCellKind> kinds(args.size(), Log::YlCellKind::Integer);
  // Must outlive the format call below, since resource cells point into it.
  std::deque<std::string> keep;
  for (std::size_t i = 0; i < args.size(); ++i) {
    cells[i].i = 0;
    if (args[i] != nullptr) {
      args[i]->get_print_val(cells[i], keep);
      kinds[i] = cell_kind(args[i]->type());
    }
  }
  // The kinds let the formatter write an argument that does not suit its placeholder in its own form
  // instead of reading a number as a pointer.
  const char* text = Log::YlMsg::format(format, cells.data(), static_cast<int>(cells.size()), kinds.data());
  // Too few arguments also end here: "%s and %s" with one value gives the fixed error text.
  if (library_failed(text)) {
    return no_catalog_text();
  }
  return UString(text, "UTF-8");
}

UString UMessage::sprintf(const char* format, const Arg& a1) { return sprintf(format, present({&a1})); }

UString UMessage::sprintf(const char* format, const Arg& a1, const Arg& a2, const Arg& a3, const Arg& a4,
                          const Arg& a5, const Arg& a6, const Arg& a7, const Arg& a8, const Arg& a9,
                          const Arg& a10) {
  return sprintf(format, present({&a1, &a2, &a3, &a4, &a5, &a6, &a7, &a8, &a9, &a10}));
}

UString UMessage::sprintf(const UString& format, const arg_list_t& args) {
  // The UTF-8 temporary lives until the whole return expression is done, so the c_str pointer
  // holds throughout the call.
  return sprintf(format.utf8_str().c_str(), args);
}

UString UMessage::sprintf(const UString& format, const Arg& a1) {
  return sprintf(format.utf8_str().c_str(), present({&a1}));
}

UString UMessage::sprintf(const UString& format, const Arg& a1, const Arg& a2, const Arg& a3, const Arg& a4,
                          const Arg& a5, const Arg& a6, const Arg& a7, const Arg& a8, const Arg& a9,
                          const Arg& a10) {
  return sprintf(format.utf8_str().c_str(), present({&a1, &a2, &a3, &a4, &a5, &a6, &a7, &a8, &a9, &a10}));
}

}  // namespace Kesh
