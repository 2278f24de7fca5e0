// Escaping of control characters in log texts, so that a text from outside cannot forge further lines or
// send escape codes to a terminal: line feed and carriage return as \n and \r, the backslash doubled, other
// control characters (and DEL) as \xHH.
#ifndef YONLOG_YL_ESCAPE_H
#define YONLOG_YL_ESCAPE_H

#include <string>

namespace Log {

void append_escaped(std::string& out, const char* text);

}  // namespace Log

#endif
