#include "platform/vcstore/site/marlo_ad_session.h"

#include "platform/storecommon/store_text.h"
#include "platform/vcstore/base/imsg.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<int> g_preloads{0};
std::atomic<bool> g_function_trace{false};
std::atomic<bool> g_debug{false};

std::mutex& callback_mutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

CMarlo_AD_ZRLoginCB& installed_callback() {
  static CMarlo_AD_ZRLoginCB* cb = new CMarlo_AD_ZRLoginCB;
  return *cb;
}

}  // namespace

CMarlo_ZRCredential::~CMarlo_ZRCredential() { storecommon::wipe(password_); }

bool CMarlo_ZRCredential::operator==(const CMarlo_ZRCredential& o) const {
  return user_ == o.user_ && password_ == o.password_ && userdb_ == o.userdb_ && dbset_ == o.dbset_ &&
         host_ == o.host_ && domain_ == o.domain_;
}

CMarlo_AdTrace::CMarlo_AdTrace(const char* entry) {
  if (g_function_trace && entry) imsg_print(8, nullptr, -1, "%s\n", entry);
}

CMarlo_AdTrace::~CMarlo_AdTrace() = default;

bool CMarlo_AdTrace::IsFunctionTraceOn() { return g_function_trace; }
bool CMarlo_AdTrace::IsDebugOn() { return g_debug; }

void CMarlo_AdTrace::SetSwitches(bool function_trace, bool debug) {
  g_function_trace = function_trace;
  g_debug = debug;
}

void CMarlo_AdTrace::Debug(const char* text) {
  if (g_debug && text) imsg_print(8, nullptr, -1, "%s\n", text);
}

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
