/*
 * Builds one part of a multipart response and writes it to a stream. Construction fills in the
 * header text, and the memory constructor settles the body before it writes Content-Length, since
 * converting the body can change its size. operator<< then puts out boundary, headers and body; a
 * streamed body is read only at that moment. So the body bytes or input stream, the error slot and
 * the cancel marker must live until the part is written, and a streamed part can be written only
 * once, because writing uses up its input.
 */
#include "applets/webcm/wqweb/lib/request/wqw_multipart_data.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "applets/webcm/wqweb/lib/wqw_cancel.h"
#include "platform/vcstore/base/i18n.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/view/sum_view.h"

// operator<< puts two more hyphens in front, so a boundary line in the output starts with 26 of
// them.
const char* const WQW_MULTIPART_BOUNDARY = "------------------------aAJYnbd98Xui1cX9oiQh";

namespace wqw_mp {
const char* const CONTENT_ID = "Content-ID";
const char* const CONTENT_TYPE = "Content-Type";
const char* const CONTENT_LENGTH = "Content-Length";
const char* const CONTENT_DESCRIPTION = "Content-Description";
const char* const MULTIPART_MIXED = "multipart/mixed";
const char* const TEXT_PLAIN = "text/plain";
const char* const TEXT_PLAIN_UTF8 = "text/plain;charset=UTF-8";
const char* const STATUS = "Status";
const char* const HAS_NON_OK_MSG = "HasNonOkMsg";
const char* const FRESH_SESSION = "FreshSession";
const char* const INTERACTION_REQUEST = "InteractionRequest";
const char* const KEEPALIVE = "WQRCKeepalive";
const char* const APPLICATION_OCTET_STREAM = "application/octet-stream";
const char* const APPLICATION_X_GZIP = "application/x-gzip";
}  // namespace wqw_mp

namespace {

constexpr char k_crlf[] = "\r\n";
// The size of the stack buffer for a streamed body, and so also the most that goes out between two
// looks at the cancel marker.
constexpr size_t k_chunk = 4096;

// CR and LF count as not printable, so a value holding one is Q-encoded and cannot end its header
// line early. An empty value passes and is sent as it is.
bool printable(const char* value) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(value); *p != '\0'; ++p) {
    if (*p < 32 || *p > 126) {
      return false;
    }
  }
  return true;
}

// Space becomes "_"; printable bytes other than "=", "?" and "_" stand for themselves; the rest is "=XX".
void q_encode(const unsigned char* bytes, size_t length, std::string& out) {
  static const char hex[] = "0123456789ABCDEF";
  out += "=?UTF-8?q?";
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = bytes[i];
    if (c == ' ') {
      out += '_';
    } else if (c >= 33 && c <= 126 && c != '=' && c != '?' && c != '_') {
      out += static_cast<char>(c);
    } else {
      // The byte must be unsigned here, so that both halves index 0 to 15: 0xC3 gives "C" and "3",
      // and a UTF-8 "é" (C3 A9) becomes "=C3=A9". The characters "=", "?" and "_" come this way
      // too, since a reader would take them for an escape, a delimiter and a space.
      out += '=';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  out += "?=";
}

}  // namespace

// The other constructors delegate here, so the pointers that add_header, write_body and the
// destructor test are null before anything else runs. Once this one has finished, the destructor
// also runs if a delegating constructor throws, which frees a converted body.
WQW_MultipartData::WQW_MultipartData()
    : converted_body_(nullptr),
      body_(nullptr),
      length_(0),
      in_(nullptr),
      error_slot_(nullptr),
      header_text_(nullptr),
      header_size_(0),
      cancel_check_(false),
      cancel_(nullptr) {}

WQW_MultipartData::WQW_MultipartData(const char* id, const char* type, const char* description,
                                     const char* body, int64_t length)
    : WQW_MultipartData() {
  body_ = body;
  length_ = length;
  add_header(wqw_mp::CONTENT_ID, id);
  if (type == nullptr) {
    type = wqw_mp::TEXT_PLAIN;
  }
  // The UTF-8 plain type skips the conversion because its body is taken to be UTF-8 already;
  // converting it a second time would spoil characters outside ASCII.
  if (std::strncmp(type, "text/", 5) != 0 || std::strcmp(type, wqw_mp::TEXT_PLAIN_UTF8) == 0) {
    add_header(wqw_mp::CONTENT_TYPE, type);
  } else {
    i18n_charset_t native = i18n_charset_open_special(I18N_CHARSET_NATIVE);
    size_t converted_length = 0;
    // A null body is converted as an empty text, so that its type line still gets a charset.
    const size_t in_length = body != nullptr ? static_cast<uint32_t>(length) : 0;
    converted_body_ = i18n_iconv_easy(native, body != nullptr ? body : "", in_length,
                                      i18n_charset_open_special(I18N_CHARSET_UTF8), 0, &converted_length);
    const char* charset = "UTF-8";
    if (converted_body_ != nullptr) {
      // Body and length change together, so Content-Length below counts the bytes write_body
      // sends: a single "é" that takes one byte in the native set takes two in UTF-8, and a length
      // of 1 becomes 2.
      body_ = converted_body_;
      length_ = static_cast<int64_t>(converted_length);
    } else {
      const char* name = i18n_charset_get_name(native);
      charset = name != nullptr ? name : "";
    }
    std::string value = std::string(type) + ";charset=" + charset;
    add_header(wqw_mp::CONTENT_TYPE, value.c_str());
  }
  if (description != nullptr) {
    add_header(wqw_mp::CONTENT_DESCRIPTION, description);
  }
  add_header_int64(wqw_mp::CONTENT_LENGTH, length_);
}

WQW_MultipartData::WQW_MultipartData(const char* id, const char* type, std::istream* in, int64_t length,
                                     int* error_slot)
    : WQW_MultipartData() {
  in_ = in;
  length_ = length;
  error_slot_ = error_slot;
  add_header(wqw_mp::CONTENT_ID, id);
  // A streamed body is not converted, so its type is sent unchanged, and a null type gives no
  // Content-Type line instead of counting as plain text.
  if (type != nullptr) {
    add_header(wqw_mp::CONTENT_TYPE, type);
  }
  add_header_int64(wqw_mp::CONTENT_LENGTH, length);
}

WQW_MultipartData::~WQW_MultipartData() {
  if (converted_body_ != nullptr) {
    i18n_iconv_free(converted_body_);
  }
}

void WQW_MultipartData::add_header(const char* name, const char* value) {
  if (name == nullptr) {
    return;
  }
  std::string line(name);
  line += ": ";
  if (value != nullptr) {
    if (printable(value)) {
      line += value;
    } else {
      size_t utf8_length = 0;
      char* utf8 = i18n_iconv_easy(i18n_charset_open_special(I18N_CHARSET_NATIVE), value, std::strlen(value),
                                   i18n_charset_open_special(I18N_CHARSET_UTF8), 0, &utf8_length);
      // A value that is not text of the native set travels as its own bytes.
      const char* bytes = utf8 != nullptr ? utf8 : value;
      q_encode(reinterpret_cast<const unsigned char*>(bytes),
               utf8 != nullptr ? utf8_length : std::strlen(value), line);
      if (utf8 != nullptr) {
        i18n_iconv_free(utf8);
      }
    }
  }
  line += k_crlf;
  char* grown =
      header_pool_.ensure_room(header_text_, header_size_, static_cast<unsigned int>(line.size()), 256);
  if (grown == nullptr) {
    return;
  }
  // The first block holds no text yet, and strcat needs a terminator to find the place to append
  // at.
  if (header_text_ == nullptr) {
    grown[0] = '\0';
  }
  header_text_ = grown;
  std::strcat(header_text_, line.c_str());
}

void WQW_MultipartData::add_header_long(const char* name, long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%ld", value);
  add_header(name, text);
}

void WQW_MultipartData::add_header_int(const char* name, int value) { add_header_long(name, value); }

void WQW_MultipartData::add_header_ulong(const char* name, unsigned long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%lu", value);
  add_header(name, text);
}

void WQW_MultipartData::add_header_uint(const char* name, unsigned int value) {
  add_header_ulong(name, value);
}

void WQW_MultipartData::add_header_int64(const char* name, int64_t value) {
  // The longest 64-bit value, -9223372036854775808, takes 20 characters and a terminator. PRId64
  // is used because int64_t is a different basic type from platform to platform.
  char text[32];
  std::snprintf(text, sizeof text, "%" PRId64, value);
  add_header(name, text);
}

void WQW_MultipartData::add_header_bool(const char* name, bool value) { add_header(name, value ? "1" : "0"); }

void WQW_MultipartData::add_header_string(const char* name, const SUM_String& value) {
  add_header(name, value.string());
}

void WQW_MultipartData::add_header_uuid(const char* name, const SUM_Uuid& value) {
  SUM_String text;
  value.string(text);
  add_header(name, text.string());
}

void WQW_MultipartData::add_header_oid(const char* name, const tbs_oid_t& value) {
  add_header_uuid(name, SUM_Uuid(value.obj_uuid));
}

void WQW_MultipartData::set_cancel(bool enable, WQW_Cancel* marker) {
  // Enabling with a null marker leaves the check off. Disabling keeps the old pointer, but
  // write_body no longer follows it, so the marker may then go away.
  cancel_check_ = enable && marker != nullptr;
  if (enable) {
    cancel_ = marker;
  }
}

void WQW_MultipartData::write_body(std::ostream& out) const {
  if (in_ == nullptr) {
    if (length_ > 0 && body_ != nullptr) {
      out.write(body_, static_cast<uint32_t>(length_));
    }
    return;
  }
  // A stream that has already failed or ended gives an empty body and leaves the error slot
  // untouched.
  if (!in_->good()) {
    return;
  }
  char buffer[k_chunk];
  int64_t remaining = length_;
  do {
    // Looked at before each read, the first included, so a part cancelled beforehand sends its
    // headers and no body.
    if (cancel_check_ && cancel_ != nullptr && cancel_->is_cancelled()) {
      return;
    }
    if (remaining <= 0) {
      return;
    }
    // Only what remains is asked for: a length of 10000 is read as 4096, 4096 and 1808. A stream
    // holding exactly that many bytes is thus never read past its end and stays good through the
    // last chunk.
    const size_t chunk =
        remaining <= static_cast<int64_t>(k_chunk) ? static_cast<size_t>(remaining) : k_chunk;
    // Cleared so that the error slot cannot receive a value left over from an earlier call.
    errno = 0;
    in_->read(buffer, static_cast<std::streamsize>(chunk));
    const std::streamsize got = in_->gcount();
    // A read that comes up short sets the end-of-stream and fail bits together, so eof() is what
    // tells a short stream from a real read error.
    if (!in_->good()) {
      if (!in_->eof() && error_slot_ != nullptr) {
        *error_slot_ = errno;
      }
      return;
    }
    if (got > 0) {
      out.write(buffer, got);
      // Once the output has failed, reading on would only use up input that can no longer be
      // delivered.
      if (out.fail()) {
        return;
      }
    }
    remaining -= got;
  } while (in_->good());
}

std::ostream& operator<<(std::ostream& out, const WQW_MultipartData& part) {
  // Each header line ends in its own CRLF, so the one added here makes the empty line before the
  // body. The closing boundary that ends a whole multipart message is not written here.
  out << "--" << WQW_MULTIPART_BOUNDARY << k_crlf << part.header_text() << k_crlf;
  part.write_body(out);
  out << k_crlf;
  return out;
}
