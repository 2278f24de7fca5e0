/*
 * Expands a printf format over an array of cells, giving snprintf one rebuilt conversion at a
 * time. yl_format_cells parses flags, width, precision and length itself and takes '*' values and
 * arguments in order from one CellReader. When kinds are given, suits compares the cell with the
 * conversion, and a mismatch is printed in the cell's own form instead of being read as the wrong
 * type. A refused format ends the walk with false, and out then holds the text made so far.
 */
#include "platform/yonlog/yl_format.h"

#include <cstdio>
#include <cstring>

namespace Log {

namespace {

// Larger widths or precisions come only from a broken format; refusing them bounds the output of one
// conversion.
const int kMaxField = 4096;

enum class Length { Char, Short, Int, Long64 };

// What a conversion reads its cell as.
enum class Want { Integer, Double, Text, Pointer };

struct Cell {
  cxPrintfArgVal value;
  bool typed;
  YlCellKind kind;
};

class CellReader {
 public:
  // The arrays are borrowed and must outlive the reader; a non-null kinds needs an entry for each
  // of the count cells.
  CellReader(const cxPrintfArgVal* cells, int count, const YlCellKind* kinds)
      : cells_(cells), count_(count), kinds_(kinds) {}

  bool next(Cell& cell) {
    if (cells_ == nullptr || used_ >= count_) {
      return false;
    }
    std::memcpy(&cell.value, &cells_[used_], sizeof cell.value);
    cell.typed = kinds_ != nullptr;
    // Without kinds, Integer is only a filler: typed is false, and suits then does not look at
    // kind.
    cell.kind = kinds_ != nullptr ? kinds_[used_] : YlCellKind::Integer;
    ++used_;
    return true;
  }

 private:
  const cxPrintfArgVal* cells_;
  int count_;
  const YlCellKind* kinds_;
  int used_ = 0;
};

// A cell is read as whichever type its conversion asks for, so its bytes are copied out rather than read
// through a union member that may not be the one written.
std::int64_t cell_int(const Cell& cell) {
  std::int64_t v;
  std::memcpy(&v, &cell.value, sizeof v);
  return v;
}

const char* cell_text(const Cell& cell) {
  const char* v;
  std::memcpy(&v, &cell.value, sizeof v);
  return v;
}

double cell_double(const Cell& cell) {
  double v;
  std::memcpy(&v, &cell.value, sizeof v);
  return v;
}

bool suits(const Cell& cell, Want want) {
  if (!cell.typed || want == Want::Pointer) {
    return true;
  }
  switch (want) {
    case Want::Integer: return cell.kind == YlCellKind::Integer;
    case Want::Double: return cell.kind == YlCellKind::Double;
    case Want::Text: return cell.kind == YlCellKind::Text;
    case Want::Pointer: break;
  }
  return true;
}

// snprintf returns the full length without the NUL, so 127 characters fit in small, while 128 need
// the second call with a 129-byte buffer. A negative result adds nothing. The length is given to
// append, so a NUL printed by %c is kept.
template <typename T>
void append_formatted(std::string& out, const std::string& spec, T value) {
  char small[128];
  int n = std::snprintf(small, sizeof small, spec.c_str(), value);
  if (n < 0) {
    return;
  }
  if (static_cast<std::size_t>(n) < sizeof small) {
    out.append(small, static_cast<std::size_t>(n));
    return;
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(&big[0], big.size(), spec.c_str(), value);
  out.append(big.data(), static_cast<std::size_t>(n));
}

// A typed cell written in its own form, for a conversion that does not suit it.
std::string natural_form(const Cell& cell) {
  std::string text;
  switch (cell.kind) {
    case YlCellKind::Integer: append_formatted(text, "%lld", static_cast<long long>(cell_int(cell))); break;
    case YlCellKind::Double: append_formatted(text, "%g", cell_double(cell)); break;
    case YlCellKind::Text: text = cell_text(cell) != nullptr ? cell_text(cell) : "(null)"; break;
  }
  return text;
}

// Cuts the 64-bit cell to the size the format names and widens it again, so one "lld" spec serves
// every length: 4294967295 becomes -1 under %d, and 200 becomes -56 under %hhd.
std::int64_t as_signed(std::int64_t v, Length len) {
  switch (len) {
    case Length::Char: return static_cast<signed char>(v);
    case Length::Short: return static_cast<short>(v);
    case Length::Int: return static_cast<std::int32_t>(v);
    case Length::Long64: break;
  }
  return v;
}

// Like as_signed but without a sign: a cell of -1 gives 255 under %hhu and 4294967295 under %u.
std::uint64_t as_unsigned(std::int64_t v, Length len) {
  switch (len) {
    case Length::Char: return static_cast<unsigned char>(v);
    case Length::Short: return static_cast<unsigned short>(v);
    case Length::Int: return static_cast<std::uint32_t>(v);
    case Length::Long64: break;
  }
  return static_cast<std::uint64_t>(v);
}

// Reads a decimal field; false when it exceeds kMaxField.
bool read_number(const char*& p, int& value) {
  value = 0;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + (*p++ - '0');
    // Checked after each digit, so value cannot overflow: "4097" goes 4, 40, 409, 4097 and fails
    // there. With no digits value stays 0, so "%.f" has precision 0.
    if (value > kMaxField) {
      return false;
    }
  }
  return true;
}

Length read_length(const char*& p) {
  if (p[0] == 'h') {
    if (p[1] == 'h') {
      p += 2;
      return Length::Char;
    }
    p += 1;
    return Length::Short;
  }
  // I32 and I64 must be matched before the single letters below, or 'I' alone would be taken and
  // the '3' left as the conversion.
  if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
    p += 3;
    return Length::Int;
  }
  if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
    p += 3;
    return Length::Long64;
  }
  if (p[0] == 'l' && p[1] == 'l') {
    p += 2;
    return Length::Long64;
  }
  // long is 64 bits on this platform; the pointer-sized and maximal types are too.
  if (*p != '\0' && std::strchr("lLqjztI", *p) != nullptr) {
    p += 1;
    return Length::Long64;
  }
  return Length::Int;
}

// A '*' width or precision: the next cell, which must hold an integer.
bool read_star(CellReader& reader, std::int64_t& value) {
  Cell cell;
  if (!reader.next(cell) || !suits(cell, Want::Integer)) {
    return false;
  }
  // printf takes '*' values as int, so the upper half of the cell is dropped.
  value = static_cast<std::int32_t>(cell_int(cell));
  return true;
}

Want want_of(char conversion) {
  switch (conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
    case 'X':
    case 'c': return Want::Integer;
    case 's': return Want::Text;
    case 'p': return Want::Pointer;
    default: return Want::Double;
  }
}

}  // namespace

bool yl_format_cells(const char* format, const cxPrintfArgVal* cells, int count, const YlCellKind* kinds,
                     std::string& out) {
  out.clear();
  if (format == nullptr) {
    return false;
  }
  CellReader reader(cells, count, kinds);
  const char* p = format;
  while (*p != '\0') {
    if (*p != '%') {
      out.push_back(*p++);
      continue;
    }
    ++p;
    std::string flags;
    // The NUL test is needed because strchr also finds the terminator of its set. A leading 0
    // counts as a flag, so "%08d" has flag 0 and width 8.
    while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr) {
      flags.push_back(*p++);
    }
    bool left = flags.find('-') != std::string::npos;
    int width = -1;
    if (*p == '*') {
      ++p;
      std::int64_t w = 0;
      if (!read_star(reader, w)) {
        return false;
      }
      // A negative '*' width means left alignment: -6 becomes flag '-' and width 6. Since w has 64
      // bits, negating the smallest 32-bit value does not overflow, and the limit below refuses
      // it.
      if (w < 0) {
        flags.push_back('-');
        left = true;
        w = -w;
      }
      if (w > kMaxField) {
        return false;
      }
      width = static_cast<int>(w);
    } else if (*p >= '0' && *p <= '9') {
      if (!read_number(p, width)) {
        return false;
      }
    }
    int precision = -1;
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        ++p;
        std::int64_t v = 0;
        if (!read_star(reader, v) || v > kMaxField) {
          return false;
        }
        // A negative '*' precision counts as none given, as in printf.
        precision = v < 0 ? -1 : static_cast<int>(v);
      } else if (!read_number(p, precision)) {
        return false;
      }
    }
    const Length length = read_length(p);
    const char conversion = *p;
    if (conversion == '\0') {
      return false;
    }
    ++p;
    if (conversion == '%') {
      out.push_back('%');
      continue;
    }
    // '$' is not in the list, so a positional "%1$d" is refused once its 1 has been read as a
    // width.
    if (std::strchr("diuoxXcspfFeEgGaA", conversion) == nullptr) {
      // %n among them: writing through an argument is never allowed.
      return false;
    }

    // The length modifier is left out here; the integer cases below add "ll" to match the type
    // they pass.
    std::string spec = "%" + flags;
    if (width >= 0) {
      spec += std::to_string(width);
    }
    if (precision >= 0) {
      spec += "." + std::to_string(precision);
    }

    Cell cell;
    if (!reader.next(cell)) {
      return false;
    }
    if (!suits(cell, want_of(conversion))) {
      // Only alignment and width survive a mismatch. An integer 42 under "%-6.1s" gives "42" and
      // four blanks; keeping the precision would cut it to "4".
      std::string placed = left ? "%-" : "%";
      if (width >= 0) {
        placed += std::to_string(width);
      }
      append_formatted(out, placed + "s", natural_form(cell).c_str());
      continue;
    }
    switch (conversion) {
      case 'd':
      case 'i':
        append_formatted(out, spec + "lld", static_cast<long long>(as_signed(cell_int(cell), length)));
        break;
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        append_formatted(out, spec + "ll" + conversion,
                         static_cast<unsigned long long>(as_unsigned(cell_int(cell), length)));
        break;
      case 'c':
        append_formatted(out, spec + "c", static_cast<int>(static_cast<unsigned char>(cell_int(cell))));
        break;
      case 's':
        append_formatted(out, spec + "s", cell_text(cell) != nullptr ? cell_text(cell) : "(null)");
        break;
      case 'p': append_formatted(out, spec + "p", static_cast<const void*>(cell_text(cell))); break;
      default: append_formatted(out, spec + conversion, cell_double(cell)); break;
    }
  }
  return true;
}

}  // namespace Log
