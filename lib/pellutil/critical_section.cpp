#include "lib/pellutil/critical_section.h"

namespace Kesh {

CriticalSectionLock::CriticalSectionLock() = default;

CriticalSectionLock::~CriticalSectionLock() = default;

void CriticalSectionLock::lock() const { mutex_.lock(); }

void CriticalSectionLock::unlock() const { mutex_.unlock(); }

CriticalSection::CriticalSection(const CriticalSectionLock& lock) : lock_(lock) { lock_.lock(); }

CriticalSection::~CriticalSection() { lock_.unlock(); }

}  // namespace Kesh
