// Target references on the wire, in traces and as selector texts, and the resource encoder's wire types.
#include "server/tav/zrrpc/target_resource_arg.h"
#include "server/tav/zrrpc/resource_encoder.h"
#include "server/tav/zrrpc/zrrpc_test_support.h"

#include <gtest/gtest.h>

#include <vector>

#include "lib/tavrpcsvc/xdr/xdr_mem.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/ustring_text.h"

using zrrpc_test::XdrWriter;

namespace {

// Decodes a reference of `type` from the bytes; false when decoding fails or leaves bytes unread.
bool decode(int type, const std::string& bytes, ZrRpc::TargetResourceArg& target) {
  // Works on a copy because xdrmem_create takes a writable buffer. The four zero bytes added
  // behind the input let a decoder that wants one word too many succeed, and the position check
  // then catches it.
  std::vector<char> buffer(bytes.begin(), bytes.end());
  buffer.resize(buffer.size() + 4);
  XDR xdrs;
  xdrmem_create(&xdrs, buffer.data(), static_cast<unsigned>(buffer.size()), XDR_DECODE);
  // The type is not part of the bytes, and it decides what the decoder expects, so it has to be
  // set before xdr() runs.
  target.set_resource_type(type);
  return target.xdr(&xdrs) && XDR_GETPOS(&xdrs) == bytes.size();
}

// What the encoder writes for the reference; empty when it refuses.
std::string encoded(const Kesh::Resource& resource) {
  // The references in these cases fit easily. One that outgrew the buffer could look like a
  // refusal, since an XDR memory stream fails when it is full.
  std::vector<char> buffer(1024);
  XDR xdrs;
  xdrmem_create(&xdrs, buffer.data(), static_cast<unsigned>(buffer.size()), XDR_ENCODE);
  ZrRpc::ZrRpcResourceEncoder encoder;
  if (!encoder.encode(&xdrs, &resource)) {
    return std::string();
  }
  // The length is passed explicitly because the output holds zero bytes: wire type 28 starts with
  // three of them, and a C string would end there.
  return std::string(buffer.data(), XDR_GETPOS(&xdrs));
}

// Each case is decoded, traced and encoded again. The wire type is the resource type less one, as
// in 32 to 31, except that 39 goes out as 37 and 41 as 39, the wire types of 38 and 40.
TEST(TargetResourceArg, DecodesEachFormAndSendsItBackUnderItsWireType) {
  struct Case {
    const char* what;
    int type;
    // Holds the body without the type word. Except for types 29 and 30, which have no body, its
    // first word picks the form: 1 for names, 2 for ids, 3 for a handle.
    std::string bytes;
    // A value of -1 marks a reference that decodes but that the encoder must refuse.
    int wire_type;
    const char* trace;
  };
  // In the two handle cases, 3 is the form, 4 the handle's length and 0 its four bytes. The next
  // word says how the field is given, 1 with a string or 2 with an id, and shows up as
  // aux_marshall_type. Parts that are not given trace as NULL in the names form and as 0 in the
  // ids form.
  const Case cases[] = {
      {"database set is the type alone", 29, "", 28, "op_type(29) not_marshalled"},
      {"user database is the type alone", 30, "", 29, "op_type(30) not_marshalled"},
      {"record type by name", 31, XdrWriter().u32(1).string("Defect").bytes(), 30,
       "op_type(31) rectype(Defect) target_name(NULL) attachment_folder(NULL) attachment(NULL)"},
      {"record by ids", 32, XdrWriter().u32(2).u32(16).u32(33017).bytes(), 31,
       "op_type(32) rectype(16) target_name(33017) attachment_folder(0) attachment(0)"},
      {"no object by names carries the kind only", 33, XdrWriter().u32(1).bytes(), -1,
       "op_type(33) rectype(NULL) target_name(NULL) attachment_folder(NULL) attachment(NULL)"},
      {"replica by name", 34, XdrWriter().u32(1).string("lab").bytes(), 33,
       "op_type(34) rectype(NULL) target_name(lab) attachment_folder(NULL) attachment(NULL)"},
      {"report by path", 38, XdrWriter().u32(1).string("Public Queries/Reports/Open").bytes(), 37,
       "op_type(38) rectype(NULL) target_name(Public Queries/Reports/Open) attachment_folder(NULL) "
       "attachment(NULL)"},
      {"report format is sent as a report", 39, XdrWriter().u32(2).u32(9).bytes(), 37,
       "op_type(39) rectype(0) target_name(9) attachment_folder(0) attachment(0)"},
      {"action", 40, XdrWriter().u32(1).string("Defect").string("Open").bytes(), 39,
       "op_type(40) rectype(Defect) target_name(Open) attachment_folder(NULL) attachment(NULL)"},
      {"form is sent as an action", 41, XdrWriter().u32(1).string("Defect").string("Defect_Base").bytes(), 39,
       "op_type(41) rectype(Defect) target_name(Defect_Base) attachment_folder(NULL) attachment(NULL)"},
      {"attachment by names carries four strings", 44,
       XdrWriter()
           .u32(1)
           .string("Defect")
           .string("DEFCT00000001")
           .string("Attachments")
           .string("crash.log")
           .bytes(),
       43,
       "op_type(44) rectype(Defect) target_name(DEFCT00000001) attachment_folder(Attachments) "
       "attachment(crash.log)"},
      {"attachment folder by a handle naming nothing, field by name", 45,
       XdrWriter().u32(3).u32(4).u32(0).u32(1).string("Attachments").bytes(), 44,
       "op_type(45) stateitem(NULL) aux_marshall_type(1) aux_info_name(Attachments)"},
      {"attachment folder by handle, field by id", 45,
       XdrWriter().u32(3).u32(4).u32(0).u32(2).u32(77).bytes(), 44,
       "op_type(45) stateitem(NULL) aux_marshall_type(2) aux_info_dbid(77)"},
      {"group by id", 48, XdrWriter().u32(2).u32(5).bytes(), 47,
       "op_type(48) rectype(0) target_name(5) attachment_folder(0) attachment(0)"},
  };
  for (const Case& c : cases) {
    ZrRpc::TargetResourceArg target;
    // A failed decode ends the whole test here, so later cases do not run; the other checks let
    // the loop go on.
    ASSERT_TRUE(decode(c.type, c.bytes, target)) << c.what;
    EXPECT_EQ(target.trace_string(), c.trace) << c.what;
    std::string sent = encoded(target);
    if (c.wire_type < 0) {
      EXPECT_TRUE(sent.empty()) << c.what;
      continue;
    }
    // The body must come back byte for byte behind the new type word: type 39 with 2, 9 is sent as
    // 37, 2, 9.
    EXPECT_EQ(sent, XdrWriter().i32(c.wire_type).raw(c.bytes).bytes()) << c.what;
  }
}

TEST(TargetResourceArg, RefusesWhatCannotBeAReference) {
  ZrRpc::TargetResourceArg target;
  EXPECT_FALSE(decode(0, XdrWriter().u32(1).string("x").bytes(), target)) << "type 0";
  // The body is 32 bytes long. A fourth string could still be read from the zero padding as an
  // empty one, but that ends at 36, so decode() gives false.
  EXPECT_FALSE(decode(44, XdrWriter().u32(1).string("Defect").string("r").string("f").bytes(), target))
      << "an attachment without its file name";
  // The 17 announced bytes are all there, padded to 20 as XDR requires, so the refusal comes from
  // the length and not from missing data.
  EXPECT_FALSE(decode(32, XdrWriter().u32(3).u32(17).raw(std::string(20, 'x')).bytes(), target))
      << "a handle longer than 16 bytes";
}

TEST(TargetResourceArg, SelectorTextsByKind) {
  struct Case {
    const char* what;
    ZrRpc::TargetResourceArg target;
    const char* dbset;
    const char* database;
    const char* selector;
  };
  ZrRpc::TargetResourceArg none_by_names(0, ZrRpc::utext("x"));
  ZrRpc::TargetResourceArg not_marshalled;
  // Only the type is set, so no form has been chosen and the selector is empty even though 35 is a
  // valid type.
  not_marshalled.set_resource_type(35);
  // The slash in Head/line is written as %/ because a plain slash separates the record type from
  // the field. The context follows after the @ sign.
  const Case cases[] = {
      {"field by names", ZrRpc::TargetResourceArg(35, ZrRpc::utext("Defect"), ZrRpc::utext("Head/line")),
       "SAMPL", "DEFCT", "zr.field:Defect/Head%/line@SAMPL/DEFCT"},
      {"field by ids", ZrRpc::TargetResourceArg(35, 16u, 33017u), "", "", "zr.repo.zr-field:16/33017"},
      {"type 0 by names", none_by_names, "", "", "NONE"},
      {"kind 0", not_marshalled, "", "", ""},
  };
  for (const Case& c : cases) {
    // The cases are const and set_context changes the target, so each one is copied first.
    ZrRpc::TargetResourceArg target = c.target;
    target.set_context(ZrRpc::utext(c.dbset), ZrRpc::utext(c.database));
    EXPECT_EQ(ZrRpc::utf8_text(target.selector()), c.selector) << c.what;
  }
}

TEST(ZrRpcResourceEncoder, RefusesOtherResources) {
  // Derives from Kesh::Resource but not from TargetResourceArg. The encoder takes the base type,
  // so this compiles and the refusal has to happen at run time.
  struct Other : Kesh::Resource {
    int kind() const override { return 1; }
    Kesh::UString selector() const override { return Kesh::UString(); }
    Kesh::Resource* clone_impl() const override { return new Other(*this); }
  };
  EXPECT_EQ(encoded(Other()), "");
}

}  // namespace
