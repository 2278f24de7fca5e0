/*
 * Holds the process-wide state of the integration library: trace switches, trace output function,
 * preload count and login callback. The simple values are atomics and are read without a lock; the
 * callback carries strings, so it is copied in and out under a mutex and each caller works on its
 * own copy.
 */
#include "platform/vcstore/site/marlo_ad_session.h"

#include "platform/storecommon/store_text.h"
#include "platform/vcstore/base/imsg.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<int> g_preloads{0};
std::atomic<bool> g_function_trace{false};
std::atomic<bool> g_debug{false};
std::atomic<CMarlo_TraceOutputFunc> g_trace_output{nullptr};

void trace_text(const char* text) {
  // Loaded once, so the pointer tested is the one called even if another thread resets it
  // meanwhile.
  if (CMarlo_TraceOutputFunc func = g_trace_output.load()) {
    func(text);
  } else {
    imsg_print(8, nullptr, -1, "%s\n", text);
  }
}

// Allocated and not freed, like the callback below, so both stay usable by code that runs while
// static objects are being destroyed at exit.
std::mutex& callback_mutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

CMarlo_AD_ZRLoginCB& installed_callback() {
  static CMarlo_AD_ZRLoginCB* cb = new CMarlo_AD_ZRLoginCB;
  return *cb;
}

}  // namespace

// Each copy of a credential has its own password text, so each is wiped by its own destructor.
CMarlo_ZRCredential::~CMarlo_ZRCredential() { storecommon::wipe(password_); }

bool CMarlo_ZRCredential::operator==(const CMarlo_ZRCredential& o) const {
  return user_ == o.user_ && password_ == o.password_ && userdb_ == o.userdb_ && dbset_ == o.dbset_ &&
         host_ == o.host_ && domain_ == o.domain_;
}

CMarlo_AdTrace::CMarlo_AdTrace(const char* entry) {
  if (g_function_trace && entry) trace_text(entry);
}

CMarlo_AdTrace::~CMarlo_AdTrace() = default;

bool CMarlo_AdTrace::IsFunctionTraceOn() { return g_function_trace; }
bool CMarlo_AdTrace::IsDebugOn() { return g_debug; }

void CMarlo_AdTrace::SetSwitches(bool function_trace, bool debug) {
  g_function_trace = function_trace;
  g_debug = debug;
}

void CMarlo_AdTrace::Debug(const char* text) {
  if (g_debug && text) trace_text(text);
}

void CMarlo_AdTrace::SetTraceOutputFunc(CMarlo_TraceOutputFunc func) { g_trace_output = func; }

CMarlo_TraceOutputFunc CMarlo_AdTrace::GetTraceOutputFunc() { return g_trace_output; }

void CMarlo_AdSession::Preload_AutoLogon_WithZRCredential() { ++g_preloads; }

int CMarlo_AdSession::preload_count() { return g_preloads; }

void CMarlo_AdSession::set_zr_login_callbacks(const CMarlo_AD_ZRLoginCB& callback) {
  std::lock_guard<std::mutex> lock(callback_mutex());
  installed_callback() = callback;
}

CMarlo_AD_ZRLoginCB CMarlo_AdSession::get_zr_login_callbacks() {
  std::lock_guard<std::mutex> lock(callback_mutex());
  return installed_callback();
}
