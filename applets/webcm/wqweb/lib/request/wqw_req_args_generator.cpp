/*
 * Writes each argument straight to the caller's stream as one line. The typed adders turn their
 * value into text and pass it to add_arg, so lines leave in the order of the calls, which must be
 * the order in which the reading side asks for them with get_arg.
 */
#include "applets/webcm/wqweb/lib/request/wqw_req_args_generator.h"

#include <string>

WQW_ReqArgsGenerator::WQW_ReqArgsGenerator(std::ostream& out) : out_(&out) {}

WQW_ReqArgsGenerator::~WQW_ReqArgsGenerator() {}

// WQW_ReqArgsParser reads such a line back as a name with an empty value.
void WQW_ReqArgsGenerator::add_name(const char* name) { *out_ << name << '\n'; }

void WQW_ReqArgsGenerator::add_arg(const char* name, const char* value) {
  *out_ << name << '=' << value << '\n';
}

void WQW_ReqArgsGenerator::add_pname_arg(const char* name, const char* path) {
  char buffer[WQW_PNAME_BUFFER_SIZE];
  add_arg(name, pname_to_slashes(path, buffer));
}

void WQW_ReqArgsGenerator::add_bool_arg(const char* name, bool value) { add_arg(name, bool_text(value)); }

void WQW_ReqArgsGenerator::add_int_arg(const char* name, int value) {
  add_arg(name, std::to_string(value).c_str());
}

void WQW_ReqArgsGenerator::add_long_arg(const char* name, long value) {
  add_arg(name, std::to_string(value).c_str());
}

void WQW_ReqArgsGenerator::add_fh_arg(const char* name, const view_fhandle_s* handle) {
  char buffer[WQW_FH_TEXT_SIZE];
  add_arg(name, encode_fh(handle, buffer));
}
