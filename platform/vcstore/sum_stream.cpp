/*
 * Splits a config spec line by line into version rules and load rules, keeping the order within
 * each.
 */
#include "platform/vcstore/sum_stream.h"

#include <string>

int SUM_Stream::config_spec_user_text(const SUM_String& spec, SUM_String& version_rules,
                                      SUM_String& load_rules) {
  const std::string text(spec.string(), spec.length());
  std::string versions;
  std::string loads;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // A last line without a line end gains one; after a final line end the loop stops, so no empty
    // line is added.
    line += '\n';
    size_t first = line.find_first_not_of(" \t");
    (first != std::string::npos && line.compare(first, 4, "load") == 0 ? loads : versions) += line;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  version_rules.assign(versions);
  load_rules.assign(loads);
  return 0;
}
