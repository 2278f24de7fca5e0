// The command line of zrrpc: the option loop and the integer conversions that it and the handlers share.
#ifndef ZRRPC_COMMAND_LINE_H
#define ZRRPC_COMMAND_LINE_H

#include <cstdint>

#include "server/tav/common/option_table.h"

namespace ZrRpc {

struct ServerSettings;

// Converts a signed decimal number (leading white space and a sign allowed; the conversion stops at the first
// character that is not a digit). Sets `out` to 0 first; false when no digit was found. A null text or a
// number outside the 32-bit range raises Kesh::TAVException reason 33.
bool parse_int(const char* text, int32_t& out);

// As parse_int, except that a text without digits is accepted as 0.
bool parse_long(const char* text, int32_t& out);

// Reads the options after the program name into `settings`, left to right. A refused option or value writes
// its message to standard error and returns false before anything else is done. An argument that names no
// option is offered to `other_argument` (the server's service and single sign-on commands, which end the
// process themselves).
bool read_options(int argc, char** argv, ServerSettings& settings, TavCommon::OtherArgument other_argument);

// Writes a printf-formatted text to standard error and flushes it; the format is a constant of the code.
using TavCommon::print_to_stderr;
// The same, only when -verbose was given.
void print_verbose(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes the last system error's code and text to standard error.
void print_last_error();

}  // namespace ZrRpc

#endif
