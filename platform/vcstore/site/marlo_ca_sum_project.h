// The integration library's questions about a project of a project repository.
#ifndef VCSTORE_MARLO_CA_SUM_PROJECT_H
#define VCSTORE_MARLO_CA_SUM_PROJECT_H

#include "platform/vcstore/oxa/sum_oxa.h"

#include <string>
#include <vector>

// Record type names of the change-request side.
using SUM_ZREntityDefNameList = std::vector<std::string>;

class CMarlo_CA_SUMProject {
 public:
  // The record types whose records the project's activities are bound to, each once, in the order of the
  // project's streams and their activities (none for a project that is not change-request enabled).
  static int GetProjectRecordTypes(const SUM_Project& project, SUM_ZREntityDefNameList& out);
};

#endif  // VCSTORE_MARLO_CA_SUM_PROJECT_H
