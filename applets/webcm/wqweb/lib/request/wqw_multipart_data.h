// One part of a web response. A part is a block of header lines ("Name: value" CRLF each) and a body that is
// either bytes in memory (not owned) or read from an input stream while the part is written. Writing a part
// puts out, after the boundary line, the header text, an empty line, the body and CRLF:
//
//   --<boundary> CRLF  <header lines>  CRLF  <body>  CRLF
//
// Header values outside the printable ASCII range travel as one RFC 2047 "Q" encoded word of their UTF-8
// form. The boundary is the same fixed text in every response; bodies are not checked against it.
#ifndef WQWEB_WQW_MULTIPART_DATA_H
#define WQWEB_WQW_MULTIPART_DATA_H

#include <cstdint>
#include <istream>
#include <ostream>

#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"
#include "platform/tbs/tbs_types.h"

class WQW_Cancel;
class SUM_String;
class SUM_Uuid;

// The fixed boundary: 24 hyphens and 20 letters and digits.
extern const char* const WQW_MULTIPART_BOUNDARY;

// Header names and values of the protocol.
namespace wqw_mp {
extern const char* const CONTENT_ID;
extern const char* const CONTENT_TYPE;
extern const char* const CONTENT_LENGTH;
extern const char* const CONTENT_DESCRIPTION;
extern const char* const MULTIPART_MIXED;
extern const char* const TEXT_PLAIN;
extern const char* const TEXT_PLAIN_UTF8;
extern const char* const STATUS;
extern const char* const HAS_NON_OK_MSG;
extern const char* const FRESH_SESSION;
extern const char* const INTERACTION_REQUEST;
extern const char* const KEEPALIVE;
extern const char* const APPLICATION_OCTET_STREAM;
extern const char* const APPLICATION_X_GZIP;
}  // namespace wqw_mp

class WQW_MultipartData {
 public:
  WQW_MultipartData();
  // A body in memory. A "text/..." type other than "text/plain;charset=UTF-8" has its body converted from the
  // native character set to UTF-8 (a null type counts as "text/plain"); the type is then labelled with the
  // set the body is in: ";charset=UTF-8", or the native set's name when the conversion fails.
  WQW_MultipartData(const char* id, const char* type, const char* description, const char* body,
                    int64_t length);
  // A body read from `in` while the part is written; a read failure other than end-of-stream stores errno
  // into *error_slot (when given). A body cut short is shorter than its Content-Length.
  WQW_MultipartData(const char* id, const char* type, std::istream* in, int64_t length, int* error_slot);
  virtual ~WQW_MultipartData();
  WQW_MultipartData(const WQW_MultipartData&) = delete;
  WQW_MultipartData& operator=(const WQW_MultipartData&) = delete;

  // Each appends one header line; a null name adds nothing, a null value an empty one.
  void add_header(const char* name, const char* value);
  void add_header_long(const char* name, long value);
  void add_header_int(const char* name, int value);
  void add_header_ulong(const char* name, unsigned long value);
  void add_header_uint(const char* name, unsigned int value);
  void add_header_int64(const char* name, int64_t value);
  void add_header_bool(const char* name, bool value);
  void add_header_string(const char* name, const SUM_String& value);
  // The uuid's dotted text form.
  void add_header_uuid(const char* name, const SUM_Uuid& value);
  // The dotted text form of the oid's uuid.
  void add_header_oid(const char* name, const tbs_oid_t& value);

  // With enable and a marker, a streamed body stops at the first chunk after the marker appears.
  void set_cancel(bool enable, WQW_Cancel* marker);

  const char* header_text() const { return header_text_ != nullptr ? header_text_ : ""; }
  int64_t length() const { return length_; }

  friend std::ostream& operator<<(std::ostream& out, const WQW_MultipartData& part);

 private:
  void write_body(std::ostream& out) const;

  char* converted_body_;  // owned (i18n_iconv_free)
  const char* body_;
  int64_t length_;
  std::istream* in_;
  int* error_slot_;
  WCM_MemPool header_pool_;
  char* header_text_;
  unsigned int header_size_;
  bool cancel_check_;
  WQW_Cancel* cancel_;
};

#endif  // WQWEB_WQW_MULTIPART_DATA_H
