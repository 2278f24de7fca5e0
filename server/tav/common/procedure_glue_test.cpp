#include "server/tav/common/procedure_glue.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace {

// Arguments shaped as the servers' are: a message root shared through virtual bases.
class SessionPart : public virtual TavCommon::XdrObject {
 public:
  bool_t xdr(XDR*) override { return 1; }
  int session = 1;
};
class TargetPart : public virtual TavCommon::XdrObject {
 public:
  int target = 2;
};
class PropsArgs : public SessionPart, public TargetPart {
 public:
  bool_t xdr(XDR*) override { return 1; }
  int props = 3;
};
class FetchArgs : public virtual PropsArgs {
 public:
  bool_t xdr(XDR*) override { return 1; }
  int fetch = 4;
};
class OtherArgs : public TavCommon::XdrObject {
 public:
  bool_t xdr(XDR*) override { return 1; }
};

struct BadCast : std::runtime_error {
  using std::runtime_error::runtime_error;
};
void raise_bad_cast(const char* name) { throw BadCast(name); }

template <class T>
std::string refusal(TavCommon::XdrObject* object) {
  try {
    TavCommon::checked_cast<T, raise_bad_cast>(object, "expected");
  } catch (const BadCast& e) {
    return e.what();
  }
  return "";
}

// The cast answers what dynamic_cast answers, whether the object is exactly the class asked for or a class
// derived from it, and raises with the expected name (or "non-null") otherwise.
TEST(CheckedCast, FindsTheObjectThroughVirtualBasesAndRefusesOthers) {
  FetchArgs fetch;
  PropsArgs props;
  OtherArgs other;
  TavCommon::XdrObject* as_root[] = {&fetch, &props};
  for (TavCommon::XdrObject* object : as_root) {
    EXPECT_EQ((TavCommon::checked_cast<PropsArgs, raise_bad_cast>(object, "PropsArgs")),
              dynamic_cast<PropsArgs*>(object));
    EXPECT_EQ((TavCommon::checked_cast<SessionPart, raise_bad_cast>(object, "SessionPart")->session), 1);
    EXPECT_EQ((TavCommon::checked_cast<TargetPart, raise_bad_cast>(object, "TargetPart")->target), 2);
  }
  FetchArgs* typed = TavCommon::checked_cast<FetchArgs, raise_bad_cast>(as_root[0], "FetchArgs");
  EXPECT_EQ(typed, &fetch);
  EXPECT_EQ(typed->fetch, 4);
  EXPECT_EQ(typed->props, 3);

  EXPECT_EQ(refusal<FetchArgs>(&props), "expected");
  EXPECT_EQ(refusal<PropsArgs>(&other), "expected");
  EXPECT_EQ(refusal<OtherArgs>(&fetch), "expected");
  EXPECT_EQ(refusal<FetchArgs>(nullptr), "non-null");
}

}  // namespace
