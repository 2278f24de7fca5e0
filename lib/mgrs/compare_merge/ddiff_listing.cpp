/*
 * Reads and writes directory listings as text: a tag line with the format number, a line with one
 * header field, then a line of six fields for each entry. A field is its length, a colon and that
 * many bytes, so blanks and colons inside it need no escaping. ddiff_open leaves the file just
 * after the header, entries follow in sequence, and ddiff_close ends the listing. Failures to
 * open, read or write are printed through the message facility as well as returned. Strings that
 * were read live in the caller's storage area, not in the listing.
 */
#include "lib/mgrs/compare_merge/ddiff_listing.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "lib/mgrs/compare_merge/ddiff_catalogue.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/tbs_status.h"

namespace {

constexpr const char* format_tag = "DDIFF_Format:";
constexpr std::size_t format_tag_length = 13;
constexpr int header_line_size = 261;   // the header line is read with at most 260 bytes
constexpr int rest_of_line_size = 256;  // after the sixth field at most 255 bytes are dropped
constexpr int written_format = 1;

// Keeps a file that has run out (FIELD_END) apart from a damaged one (FIELD_BAD), so that a reader
// can stop at the end without a message.
enum field_result { FIELD_READ, FIELD_END, FIELD_BAD };

void report_no_memory() {
  imsg_print_shared(IMSG_KIND_ERROR, ddiff_catalogue_name, _tbs_cmsg_tbs_msg_table_adr(), 39);
}

// Reads one field: white space, the length, a colon and that many bytes, which must lie within the line.
// FIELD_END when the file ends before the field starts or inside it.
field_result read_field(FILE* file, char* text, std::size_t* length) {
  int c;
  do {
    c = getc(file);
  } while (c != EOF && std::isspace(c));
  // getc returns EOF for a read error as well as at the end of the file; feof tells the two apart,
  // here and below.
  if (c == EOF) return feof(file) ? FIELD_END : FIELD_BAD;
  bool negative = false;
  if (c == '-' || c == '+') {
    negative = c == '-';
    c = getc(file);
  }
  if (c == EOF || !std::isdigit(c)) return c == EOF && feof(file) ? FIELD_END : FIELD_BAD;
  long value = 0;
  for (; c != EOF && std::isdigit(c); c = getc(file)) {
    value = value * 10 + (c - '0');
    // Checked after each digit, so a long run of digits cannot overflow the value, and the field
    // with its zero byte fits a buffer of ddiff_max_field + 1 bytes.
    if (value > ddiff_max_field) return FIELD_BAD;
  }
  if (c == EOF) return feof(file) ? FIELD_END : FIELD_BAD;
  // A plus sign is accepted, as in "+3:abc", but a minus sign is refused even before a zero.
  if (c != ':' || negative) return FIELD_BAD;
  std::size_t n = static_cast<std::size_t>(value);
  std::size_t got = fread(text, 1, n, file);
  text[got] = '\0';
  if (got < n) return feof(file) ? FIELD_END : FIELD_BAD;
  // A length that is too large would swallow part of the next line: "5:ab \nc" takes in the line
  // feed and is refused.
  if (std::memchr(text, '\n', n) != nullptr) return FIELD_BAD;
  *length = n;
  return FIELD_READ;
}

// "a.c" is written as "3:a.c ". A null text is written like an empty one, "0: ", so an entry
// without a link still has all six fields.
bool write_field(FILE* file, const char* text) {
  if (text == nullptr) text = "";
  return std::fprintf(file, "%d:%s ", static_cast<int>(std::strlen(text)), text) >= 0;
}

// A whole decimal number (with an optional sign) and nothing else.
bool parse_number(const char* text, long long* value) {
  if (*text == '\0') return false;
  char* end = nullptr;
  // strtoll reports overflow through errno but does not clear it on success, so an older error
  // would be mistaken for one.
  errno = 0;
  *value = std::strtoll(text, &end, 10);
  // strtoll skips leading white space, so that is refused separately. For a sign alone it converts
  // nothing and end stays at the sign, which fails the zero byte test.
  return errno == 0 && *end == '\0' && !std::isspace(static_cast<unsigned char>(*text));
}

}  // namespace

// Returns 0 with the listing in out, or 1 with out null. When creating, header_text is an input;
// when reading, it is an output, set only on success to a copy held in area. Once the file is
// open, failures go through ddiff_close, which releases both the file and the listing.
int ddiff_open(const char* path, stg_area_t area, int create, char** header_text, ddiff_listing** out) {
  *out = nullptr;
  ddiff_listing* listing = static_cast<ddiff_listing*>(stg_malloc(sizeof(ddiff_listing)));
  if (listing == nullptr) {
    report_no_memory();
    return 1;
  }
  // Reading needs no write access: read-only listings open.
  listing->file = std::fopen(path, create ? "w" : "r");
  if (listing->file == nullptr) {
    imsg_print_shared(IMSG_KIND_ERROR, ddiff_catalogue_name, _tbs_cmsg_tbs_msg_table_adr(), 18, path,
                      std::strerror(errno));
    stg_free(listing);
    return 1;
  }
  if (create) {
    listing->format = written_format;
    if (std::fprintf(listing->file, "%s %d\n", format_tag, written_format) < 0 ||
        !write_field(listing->file, *header_text) || std::fputc('\n', listing->file) == EOF) {
      imsg_print(IMSG_KIND_ERROR, &ddiff_catalogue, DDIFF_MSG_CANNOT_WRITE_FIELD);
      ddiff_close(listing);
      return 1;
    }
    *out = listing;
    return 0;
  }
  char line[header_line_size];
  int format = 0;
  // The tag must start the line. The number is scanned right after its 13 bytes, and sscanf skips
  // the blank between them.
  bool tagged = std::fgets(line, sizeof line, listing->file) != nullptr &&
                std::strncmp(line, format_tag, format_tag_length) == 0 &&
                std::sscanf(line + format_tag_length, "%d", &format) == 1;
  if (!tagged) {
    imsg_print(IMSG_KIND_ERROR, &ddiff_catalogue, DDIFF_MSG_NOT_DDIFF, path);
    ddiff_close(listing);
    return 1;
  }
  if (format > written_format) {
    imsg_print(IMSG_KIND_ERROR, &ddiff_catalogue, DDIFF_MSG_NEWER_FORMAT);
    ddiff_close(listing);
    return 1;
  }
  listing->format = format;
  char text[ddiff_max_field + 1];
  std::size_t length = 0;
  char* copy = nullptr;
  // The header must hold at least one byte. It is copied into the area because the buffer ends
  // with this call.
  if (read_field(listing->file, text, &length) != FIELD_READ || length == 0 ||
      (copy = stg_area_strdup(area, text)) == nullptr) {
    imsg_print(IMSG_KIND_ERROR, &ddiff_catalogue, DDIFF_MSG_NOT_DDIFF, path);
    ddiff_close(listing);
    return 1;
  }
  *header_text = copy;
  *out = listing;
  return 0;
}

// Returns the next entry, or null with the reason in status: DDIFF_ENTRY_END when the file runs
// out before or inside the six fields, without a message, or DDIFF_ENTRY_ERROR after printing one.
// The status starts as the error, so the failing returns need not set it.
ddiff_entry* ddiff_read_entry(ddiff_listing* listing, stg_area_t area, int* status) {
  *status = DDIFF_ENTRY_ERROR;
  if (listing->format > written_format) {
    imsg_print(IMSG_KIND_ERROR, &ddiff_catalogue, DDIFF_MSG_NEWER_FORMAT);
    return nullptr;
  }
  char fields[6][ddiff_max_field + 1];
  std::size_t lengths[6];
  for (int i = 0; i < 6; ++i) {
    field_result r = read_field(listing->file, fields[i], &lengths[i]);
    // Name, object id and kind must not be empty; link, time and user may be.
    if (r == FIELD_READ && i < 3 && lengths[i] == 0) r = FIELD_BAD;
    if (r != FIELD_READ) {
      if (r == FIELD_END) {
        *status = DDIFF_ENTRY_END;
      } else {
        imsg_print(IMSG_KIND_ERROR, &ddiff_catalogue, DDIFF_MSG_CANNOT_READ_FIELD);
      }
      return nullptr;
    }
  }
  // An empty time field is accepted and leaves the time at -1.
  long long kind = 0, time = -1;
  // The kind is parsed in 64 bits and checked against the 32-bit range, so the cast to int further
  // down loses nothing.
  if (!parse_number(fields[2], &kind) || kind < INT32_MIN || kind > INT32_MAX ||
      (lengths[4] > 0 && !parse_number(fields[4], &time))) {
    imsg_print(IMSG_KIND_ERROR, &ddiff_catalogue, DDIFF_MSG_CANNOT_READ_FIELD);
    return nullptr;
  }
  char rest[rest_of_line_size];
  // Drops the rest of the line, normally a blank and the line feed. At the end of the file fgets
  // returns null too, which is fine for a last line without a line feed, so only ferror counts as
  // a failure.
  if (std::fgets(rest, sizeof rest, listing->file) == nullptr && ferror(listing->file)) {
    imsg_print(IMSG_KIND_ERROR, &ddiff_catalogue, DDIFF_MSG_CANNOT_READ_FIELD);
    return nullptr;
  }
  ddiff_entry* entry = static_cast<ddiff_entry*>(stg_alloc(area, sizeof(ddiff_entry)));
  if (entry != nullptr) {
    entry->name = stg_area_strdup(area, fields[0]);
    entry->oid = stg_area_strdup(area, fields[1]);
    entry->kind = static_cast<int>(kind);
    // An empty link becomes null, so the check below needs the length to tell it from a copy that
    // failed.
    entry->slink = lengths[3] > 0 ? stg_area_strdup(area, fields[3]) : nullptr;
    // These two are not stored in the file and start from fixed values.
    entry->listing = -1;
    entry->used = 0;
    entry->time = time;
    entry->user = stg_area_strdup(area, fields[5]);
  }
  if (entry == nullptr || entry->name == nullptr || entry->oid == nullptr || entry->user == nullptr ||
      (lengths[3] > 0 && entry->slink == nullptr)) {
    report_no_memory();
    return nullptr;
  }
  *status = DDIFF_ENTRY_READ;
  return entry;
}

// Writes the fields in the order ddiff_read_entry takes them; a change to one needs the same
// change to the other.
int ddiff_write_entry(ddiff_listing* listing, const ddiff_entry* entry) {
  // Large enough for the longest values: 11 characters for a 32-bit number and 20 for a 64-bit
  // one, each with its zero byte.
  char kind[16], time[24];
  std::snprintf(kind, sizeof kind, "%d", entry->kind);
  std::snprintf(time, sizeof time, "%lld", static_cast<long long>(entry->time));
  FILE* f = listing->file;
  if (!write_field(f, entry->name) || !write_field(f, entry->oid) || !write_field(f, kind) ||
      !write_field(f, entry->slink) || !write_field(f, time) || !write_field(f, entry->user) ||
      std::fputc('\n', f) == EOF) {
    imsg_print(IMSG_KIND_ERROR, &ddiff_catalogue, DDIFF_MSG_CANNOT_WRITE_FIELD);
    return 1;
  }
  return 0;
}

int ddiff_close(ddiff_listing* listing) {
  if (listing == nullptr) return 0;
  // fclose writes out what is still buffered, so a full disk may show only here. The listing is
  // freed whether or not this fails.
  int failed = listing->file != nullptr && std::fclose(listing->file) != 0;
  stg_free(listing);
  return failed ? 1 : 0;
}
