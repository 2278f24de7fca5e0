// The counted handle through which objects of the change-request object model are held and passed.
//
// A non-empty handle owns one reference of its object. While the reference diagnostic (category 36) is on,
// every reference a handle adds or drops is reported with the object's type, address and count.
#ifndef ZROBJMODEL_ZR_SMART_PTR_H
#define ZROBJMODEL_ZR_SMART_PTR_H

#include "platform/zrobjmodel/ad_diagnostic.h"

#include <cstdint>
#include <string>
#include <typeinfo>

// The readable name of a type for the reference reports.
std::string zr_type_name(const std::type_info& type);

template <class T>
class ZRSmartPtr {
 public:
  static constexpr int kRefsDiagnostic = 36;

  ZRSmartPtr() : m_ptr(nullptr) {}
  ZRSmartPtr(T* object) : m_ptr(object) { add_ref(); }
  ZRSmartPtr(const ZRSmartPtr& other) : m_ptr(other.m_ptr) { add_ref(); }
  ~ZRSmartPtr() { release(); }

  T* operator=(const ZRSmartPtr& other) { return assign(other.m_ptr); }
  T* operator=(T* object) { return assign(object); }

  T* operator->() const { return m_ptr; }
  T* get() const { return m_ptr; }

  bool operator==(const T* object) const { return m_ptr == object; }
  bool operator!=(const T* object) const { return m_ptr != object; }

  void add_ref() {
    if (m_ptr == nullptr) {
      return;
    }
    if (AdDiagnostic::m_DiagnosticFlags[kRefsDiagnostic] != 0) {
      report("+", m_ptr->GetRefCount() + 1);
    }
    m_ptr->AddRef();
  }

  // Drops the handle's reference and empties the handle; returns what the object's release answered.
  long release() {
    if (m_ptr == nullptr) {
      return 0;
    }
    if (AdDiagnostic::m_DiagnosticFlags[kRefsDiagnostic] != 0) {
      report("-", m_ptr->GetRefCount());
    }
    T* object = m_ptr;
    m_ptr = nullptr;
    return object->Release();
  }

 private:
  // The new object gains its reference before the old one loses its own, so assigning an object that only
  // the old one keeps alive is safe. The old object's release is deliberately not reported.
  T* assign(T* object) {
    if (object == m_ptr) {
      return m_ptr;
    }
    T* old = m_ptr;
    m_ptr = object;
    add_ref();
    if (old != nullptr) {
      old->Release();
    }
    return m_ptr;
  }

  void report(const char* sign, long count) const {
    AdDiagnostic::TestAndReportV(kRefsDiagnostic, static_cast<int>(count), 0, "Refs", "%s@0x%08lx %s%ld",
                                 zr_type_name(typeid(T)).c_str(),
                                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(m_ptr)), sign, count);
  }

  T* m_ptr;
};

#endif
