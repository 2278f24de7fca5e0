// The integration callbacks in this process: the automatic state change asked over the web library's real
// channel (answered by a listener of the test), and the choice of login callback the settings make.
#include "server/tav/wqrpc/marlo_callback_manager.h"

#include "applets/webcm/wqweb/lib/ireq/ireq_channel.h"
#include "applets/webcm/wqweb/lib/ireq/ireq_msg.h"
#include "applets/webcm/wqweb/lib/session/wqw_zr_creds_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "lib/pellutil/tav_exception.h"
#include "platform/vcstore/base/stg.h"
#include "platform/vcstore/base/sum_imsg_redirector.h"

namespace TavRpc {
namespace {

// What the test's listener saw of the request, and the status it answers with.
struct Listener {
  std::map<std::string, std::string> request;
  std::string status;
} g_listener;

int answer_request(const char* text, void*) {
  stg_area_t area = stg_create_area(0);
  g_listener.request.clear();
  if (ireq_msg_t* msg = ireq_msg_from_string(area, text)) {
    int position = -1;
    while (const char* name = ireq_msg_next_key(msg, &position)) {
      const char* value = nullptr;
      ireq_msg_get_element(msg, name, &value);
      g_listener.request[name] = value != nullptr ? value : "";
    }
  }
  const std::string answer =
      "MsgProtocol=ZrBrowser\nMsgVersion=1.1\nMsgSeqID=" + g_listener.request["MsgSeqID"] +
      "\nMsgType=Message\nstatus=" + g_listener.status + "\n";
  ireq_response_send(answer.c_str(), g_listener.request["MsgConnection"].c_str());
  stg_delete_area(area);
  return 1;
}

class MarloCallbacks : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VCSTORE_TIME_SCALE", "0.001", 1);
    ASSERT_EQ(ireq_listener_start(answer_request, nullptr), 0);
  }
  void TearDown() override {
    ireq_listener_stop();
    unsetenv("VCSTORE_TIME_SCALE");
  }
};

// "ok" runs the action (0); "cancel" does not (1) and says so in the libraries' message output; any other
// status is an internal error; a question that cannot be asked gives 1 and its own message.
TEST_F(MarloCallbacks, AutoTransitionAsksTheClientAndFollowsItsStatus) {
  CMarlo_CA_AutoTransitionCB holder(MarloCallbackManager::autotransition_callback, nullptr);
  holder.SetEntityID(SUM_ZREntityID("DEFCT00000001", "Defect", "DEFCT", "SAMPL"));
  holder.SetActionName("Resolve");
  struct Case {
    const char* status;
    int result;
    const char* message;  // in the message output, or null
  };
  for (const Case& c : {Case{"ok", 0, nullptr}, Case{"cancel", 1, "TXLSV0934E Unable to auto-transition"}}) {
    SCOPED_TRACE(c.status);
    g_listener.status = c.status;
    SUM_ImsgRedirector output;
    int result = -1;
    MarloCallbackManager::autotransition_callback(holder, result);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(g_listener.request["MsgProtocol"], "ZrBrowser");
    EXPECT_EQ(g_listener.request["MsgVersion"], "1.1");
    EXPECT_EQ(g_listener.request["dbSet"], "SAMPL");
    EXPECT_EQ(g_listener.request["dbUserDB"], "DEFCT");
    EXPECT_EQ(g_listener.request["recordType"], "Defect");
    EXPECT_EQ(g_listener.request["recordID"], "DEFCT00000001");
    EXPECT_EQ(g_listener.request["actionName"], "Resolve");
    if (c.message != nullptr) {
      EXPECT_NE(std::string(output.text()).find(c.message), std::string::npos) << output.text();
    }
  }

  g_listener.status = "maybe";
  int result = -1;
  try {
    MarloCallbackManager::autotransition_callback(holder, result);
    ADD_FAILURE() << "no internal error";
  } catch (const Kesh::TAVException& e) {
    EXPECT_EQ(e.tav_reason_code(), 40);
    EXPECT_NE(e.msg().utf8_str().std_str().find("status not ok or cancel"), std::string::npos);
  }
  EXPECT_EQ(result, 1);

  ireq_listener_stop();
  SUM_ImsgRedirector output;
  MarloCallbackManager::autotransition_callback(holder, result);
  EXPECT_EQ(result, 1);
  EXPECT_NE(std::string(output.text())
                .find("TXLSV0933E Unable to auto-transition Zelvor record: error sending request"),
            std::string::npos)
      << output.text();
}

// DUVIRAD_ZRLOGIN_LDAP set to a number other than 0 answers logins from the server's own login (none before
// a login); otherwise the web library prompts, with its cache off under DUVIRAD_ZRLOGIN_NO_CACHING.
TEST_F(MarloCallbacks, LoginCallbackFollowsTheSettings) {
  struct Case {
    const char* ldap;        // null: unset
    const char* no_caching;  // null: unset
    bool ldap_callback;
    int caching;
  };
  const Case cases[] = {
      {"1", nullptr, true, 1}, {"0", nullptr, false, 1}, {nullptr, "1", false, 0}, {nullptr, "0", false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ldap ? c.ldap : "-") + "/" + (c.no_caching ? c.no_caching : "-"));
    c.ldap ? setenv("DUVIRAD_ZRLOGIN_LDAP", c.ldap, 1) : unsetenv("DUVIRAD_ZRLOGIN_LDAP");
    c.no_caching ? setenv("DUVIRAD_ZRLOGIN_NO_CACHING", c.no_caching, 1)
                 : unsetenv("DUVIRAD_ZRLOGIN_NO_CACHING");
    WQW_ZrCredsManager::set_caching_enabled(1);
    MarloCallbackManager manager;
    CMarlo_AD_ZRLoginCB installed = CMarlo_AdSession::get_zr_login_callbacks();
    ASSERT_NE(installed.GetProc(), nullptr);
    EXPECT_EQ(installed.GetProc() == MarloCallbackManager::ldap_login_callback, c.ldap_callback);
    EXPECT_EQ(WQW_ZrCredsManager::get_caching_enabled(), c.caching);
    EXPECT_NE(CMarlo_ZRActivity::get_callback().GetProc(), nullptr);
    EXPECT_NE(CMarlo_CA_Policy::get_callback().GetProc(), nullptr);
    EXPECT_EQ(CMarlo_AdTrace::GetTraceOutputFunc(), WqRpc::marlo_trace_func);
    if (c.ldap_callback) {
      int result = -1;
      MarloCallbackManager::ldap_login_callback(installed, result);
      EXPECT_EQ(result, 1) << "no login yet";
    }
  }
  unsetenv("DUVIRAD_ZRLOGIN_LDAP");
  unsetenv("DUVIRAD_ZRLOGIN_NO_CACHING");
  WQW_ZrCredsManager::set_caching_enabled(1);
  CMarlo_AdSession::set_zr_login_callbacks(CMarlo_AD_ZRLoginCB());
  CMarlo_ZRActivity::set_callback(CMarlo_CA_AutoTransitionCB());
  CMarlo_CA_Policy::set_callback(CMarlo_CA_OpenZRFormCB());
  CMarlo_AdTrace::SetTraceOutputFunc(nullptr);
}

}  // namespace
}  // namespace TavRpc
