// The counted handle through which callers hold objects of the session layer (ZRSession, ZRAdminSession,
// ZRUser, ...). A non-null handle owns one reference of its object.
#pragma once

#include <typeinfo>

// Reference reports for the object model's diagnostics. The process that owns the diagnostics facility
// installs a flag word and a reporter once at start-up; while none is installed, or while the flag word is
// zero, handles cost one load and report nothing.
using ZRRefReporter = void (*)(const char* type_name, const void* object, const char* sign, long count);
void zr_set_ref_reporter(const volatile unsigned long* flag_word, ZRRefReporter reporter);
const volatile unsigned long* zr_ref_flag_word();
ZRRefReporter zr_ref_reporter();

template <class T>
class ZRSmartPtr {
 public:
  ZRSmartPtr() = default;
  ZRSmartPtr(T* object) : ptr_(object) { add_ref(); }  // NOLINT: taking a raw object is the usual form
  ZRSmartPtr(const ZRSmartPtr& other) : ptr_(other.ptr_) { add_ref(); }
  ~ZRSmartPtr() { release(); }

  T* operator=(const ZRSmartPtr& other) { return assign(other.ptr_); }
  T* operator=(T* object) { return assign(object); }

  T* operator->() const { return ptr_; }
  T* get() const { return ptr_; }
  bool operator==(const T* object) const { return ptr_ == object; }
  bool operator!=(const T* object) const { return ptr_ != object; }

  void add_ref() {
    if (!ptr_) return;
    report('+', ptr_->GetRefCount() + 1);
    ptr_->AddRef();
  }

  long release() {
    if (!ptr_) return 0;
    report('-', ptr_->GetRefCount());
    T* old = ptr_;
    ptr_ = nullptr;
    return old->Release();
  }

 private:
  // The new object gains its reference before the old one loses its own, so assigning an object that only
  // the old one keeps alive is safe. The old object's release is not reported.
  T* assign(T* object) {
    if (object == ptr_) return ptr_;
    T* old = ptr_;
    ptr_ = object;
    add_ref();
    if (old) old->Release();
    return ptr_;
  }

  void report(char sign, long count) const {
    const volatile unsigned long* flags = zr_ref_flag_word();
    if (!flags || *flags == 0) return;
    if (ZRRefReporter reporter = zr_ref_reporter()) {
      const char text[2] = {sign, '\0'};
      reporter(typeid(T).name(), ptr_, text, count);
    }
  }

  T* ptr_ = nullptr;
};
