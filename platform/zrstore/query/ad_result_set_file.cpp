// AdResultSet::WriteToFile: the whole result as delimited text.
#include "platform/zrstore/query/ad_result_set.h"

#include "platform/storecommon/store_text.h"
#include "platform/zrstore/zr_exceptions.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Column labels go out as the first line, then one line per row from row 1 on, which moves the
// result set's cursor. Each value passes through field_text, and one lambda joins and writes every
// line. A failure to open, write or flush is thrown as PaMsgException, and the file is closed on
// every way out.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Quotes a value only if it holds the delimiter, a quote or a line break, and doubles inner
// quotes: a"b becomes "a""b".
std::string field_text(const std::u16string& value, const std::u16string& delimiter) {
  const std::string text = zrstore::to_utf8(value);
  const bool quote =
      value.find(delimiter) != std::u16string::npos || text.find_first_of("\"\r\n") != std::string::npos;
  if (!quote) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

void AdResultSet::WriteToFile(const std::u16string& path, const std::u16string& delimiter,
                              const std::u16string& /*options*/) {
  CheckExecuted();
  const std::u16string separator = delimiter.empty() ? std::u16string(u"\t") : delimiter;
  const std::string joint = zrstore::to_utf8(separator);
  std::vector<int> shown;
  // Columns of declared SQL have no query field to ask, so all of them are written.
  const bool declared = !query_->GetDeclaredSQL().empty();
  for (int c = 1; c <= GetNumberOfColumns(); ++c) {
    const AdQueryFieldDef* field = declared ? nullptr : query_->GetField(c);
    if (declared || (field != nullptr && field->GetIsShown())) shown.push_back(c);
  }
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(zrstore::to_utf8(path).c_str(), "wb"));
  if (!file) throw PaMsgException(zr_msg::kStoreFailure, u"The result file cannot be opened: " + path);
  const auto line = [&](const std::vector<std::u16string>& values) {
    std::string text;
    for (size_t i = 0; i < values.size(); ++i)
      text += (i ? joint : std::string()) + field_text(values[i], separator);
    text += '\n';
    if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size())
      throw PaMsgException(zr_msg::kStoreFailure, u"The result file cannot be written: " + path);
  };
  std::vector<std::u16string> values;
  for (int c : shown) values.push_back(GetColumnLabel(c));
  line(values);
  for (int status = MoveToRow(1); status == kOnRow; status = MoveNext()) {
    values.clear();
    for (int c : shown) {
      std::u16string value;
      GetColumnValue(c, value);
      values.push_back(value);
    }
    line(values);
  }
  // fwrite may only have filled the buffer, and FileCloser drops the result of fclose, so without
  // this flush a full disk could go unreported.
  if (std::fflush(file.get()) != 0)
    throw PaMsgException(zr_msg::kStoreFailure, u"The result file cannot be written: " + path);
}
