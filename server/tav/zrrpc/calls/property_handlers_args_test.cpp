// The property handlers check the class of their argument object like every handler.
#include "server/tav/zrrpc/calls/property_handlers.h"

#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/xdr_object.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/pellutil/tav_exception.h"

namespace {

TEST(PropertyHandlers, AnArgumentOfAnotherClassIsRefusedByName) {
  typedef bool (*Handler)(ZrRpc::XdrObject*, ZrRpc::XdrObject**);
  struct Case {
    Handler handler;
    const char* name;
  };
  // fetch_props passes its class name with the namespace to checked_cast, while the other two give
  // traced_request the bare name, hence the different texts.
  const Case cases[] = {{ZrRpc::zrrpc_fetch_props, "ZrRpc::FetchPropsArgs"},
                        {ZrRpc::zrrpc_put_props, "PutPropsArgs"},
                        {ZrRpc::zrrpc_create_user, "CreateUserArgs"}};
  for (const Case& c : cases) {
    ZrRpc::XdrVoid other;
    // Each handler is tried twice, with an object of the wrong class and with null, which makes
    // six refused calls.
    for (ZrRpc::XdrObject* argument :
         {static_cast<ZrRpc::XdrObject*>(&other), static_cast<ZrRpc::XdrObject*>(nullptr)}) {
      ZrRpc::XdrObject* result = nullptr;
      try {
        c.handler(argument, &result);
        ADD_FAILURE() << c.name << " took an argument of another class";
      } catch (const Kesh::TAVException& e) {
        EXPECT_EQ(e.tav_reason_code(), 40);
        // A null argument is reported as 'non-null' expected, whatever class the handler wants.
        std::string expected = std::string("TXLSV0748E expected '") + (argument ? c.name : "non-null") +
                               "' object in dynamic_cast";
        EXPECT_EQ(ZrRpc::utf8_text(e.msg()), expected);
      }
      // A refused call must leave the caller's result pointer untouched.
      EXPECT_EQ(result, nullptr);
    }
  }
}

}  // namespace
