// Values of a web operation's `rpcargs` lines: booleans ("1" and "0"), numbers, paths (sent with "/"
// separators, at most 1024 bytes), newlines inside values (sent as "%0A") and file handles.
#ifndef WQWEB_WQW_REQ_ARGS_H
#define WQWEB_WQW_REQ_ARGS_H

#include "platform/vcstore/view/view_fhandle.h"

class WCM_Status;

// The room a handle's text needs: 32 uuid digits and five words of at most 8 digits, each after a comma.
enum { WQW_FH_TEXT_SIZE = 80 };
// The size of the buffers of the path conversions.
enum { WQW_PNAME_BUFFER_SIZE = 1024 };

// True exactly for the text "1".
bool text_is_true(const char* value);
const char* bool_text(bool value);
// The decimal value of the leading digits (after blanks and one sign; 0 without digits, NULL included); a
// value out of range gives the nearest end of the range.
int text_to_int(const char* value);
long text_to_long(const char* value);
// Replaces every "%0A" by a newline in place, until none is left; returns the value.
char* unescape_newlines(char* value);
// The path with "\" turned into "/" in `buffer` (WQW_PNAME_BUFFER_SIZE bytes) when something changed, the
// path itself when nothing did, "buffer-too-small" when it does not fit.
const char* pname_to_slashes(const char* path, char* buffer);
// The same with "/" turned into "\".
const char* pname_to_backslashes(const char* path, char* buffer);
// "/" turned into "\" in place; the path, or "buffer-too-small" when it is longer than the work buffer.
const char* pname_to_backslashes_in_place(char* path);
// "<32 uuid digits>,<w0>,<w1>,<w2>,<w3>,<w4>" (words in lower-case hexadecimal) into `buffer`
// (WQW_FH_TEXT_SIZE bytes); returns the buffer.
char* encode_fh(const view_fhandle_s* handle, char* buffer);
// Reads that text back: status 0, 1001 for a text without its six fields (or a word over 32 bits), or the
// uuid reader's code; failures are printed through the message layer.
void decode_fh(const char* text, view_fhandle_s* handle, WCM_Status& status);

#endif  // WQWEB_WQW_REQ_ARGS_H
