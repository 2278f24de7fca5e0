#include "reference_reports.h"

#include "ad_diagnostic.h"
#include "zr_smart_ptr.h"

#include <cstdint>
#include <cstdlib>
#include <cxxabi.h>
#include <string>

namespace ZrRpc {

namespace {

std::string readable_type_name(const char* mangled)
{
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = (status == 0 && readable != nullptr) ? readable : mangled;
    std::free(readable);
    return name;
}

// The report names the level by the count itself, so a level switched on for diagnostic 36 bounds the
// counts that are reported.
void report_reference(const char* type_name, const void* object, const char* sign, long count)
{
    if (!AdDiagnostic::IsEnabled(DIAG_REFERENCES, static_cast<int>(count), 0)) {
        return;
    }
    AdDiagnostic::TestAndReportV(DIAG_REFERENCES, static_cast<int>(count), 0, "Refs", "%s@0x%08lx %s%ld",
                                 readable_type_name(type_name).c_str(),
                                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(object)), sign, count);
}

}  // namespace

void install_reference_reports()
{
    zr_set_ref_reporter(&AdDiagnostic::m_DiagnosticFlags[DIAG_REFERENCES], report_reference);
}

}  // namespace ZrRpc
