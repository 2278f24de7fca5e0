// Reads an installation fixture (XML) into its in-memory form. The document may carry no document type
// declaration and no external entity: it describes data only.
#ifndef ZRSTORE_FIXTURE_READER_H
#define ZRSTORE_FIXTURE_READER_H

#include "platform/zrstore/store/fixture_model.h"

#include <stdexcept>
#include <string>

namespace zrstore {

class FixtureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

FixtureInstallation read_fixture_file(const std::string& path);
FixtureInstallation read_fixture_text(const std::string& xml_utf8);

}  // namespace zrstore

#endif  // ZRSTORE_FIXTURE_READER_H
