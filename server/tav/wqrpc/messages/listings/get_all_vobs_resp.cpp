/*
 * Lists the VOB tags of the default region, narrowed to those a view loads when one is given. xdr
 * writes the region name, turns the view's configuration into rules with load_rules, and with a
 * view asks loaded about each tag the RegistryWalk yields. Rules and tags both pass through
 * rooted_form, so they compare in one spelling whichever separators they came with. Entries go out
 * during the walk, so a walk that fails is reported by a closing entry.
 */
#include "server/tav/wqrpc/messages/listings/get_all_vobs_resp.h"

#include "platform/vcstore/site/rgy.h"
#include "server/tav/common/text_xdr.h"
#include "server/tav/tavrpc/exception_encoder.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/wqrpc/native_path.h"
#include "server/tav/wqrpc/native_string.h"
#include "server/tav/wqrpc/registry/registry_walk.h"
#include "server/tav/wqrpc/registry/vob_tag_entry.h"
#include "server/tav/wqrpc/wq_status.h"

#include <algorithm>

namespace WqRpc {

namespace {

// The blanks include \r because load_rules splits at \n alone, which leaves the \r of a CRLF line
// end on the line.
std::string trimmed(const std::string& text) {
  const char* blanks = " \t\r\v\f";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// "\" as "/", without a leading separator: rules name paths from the view's root ("load sample" or
// "load \sample\src"), tags carry the separator ("\sample").
std::string rooted_form(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  const size_t first = text.find_first_not_of('/');
  return first == std::string::npos ? std::string() : text.substr(first);
}

}  // namespace

std::vector<std::string> GetAllVobsResp::load_rules(const std::string& config_spec) {
  std::vector<std::string> rules;
  size_t start = 0;
  while (start <= config_spec.size()) {
    size_t end = config_spec.find('\n', start);
    // A last line without a newline ends at the size; the step to end + 1 then passes the size and
    // stops the loop.
    if (end == std::string::npos) end = config_spec.size();
    const std::string line = trimmed(config_spec.substr(start, end - start));
    if (line.compare(0, 4, "load") != 0) {
      start = end + 1;
      continue;
    }
    // A scope holding a blank stands inside double quotes ("load "sample\my notes"").
    std::string scope = trimmed(line.substr(4));
    if (scope.size() >= 2 && scope.front() == '"' && scope.back() == '"')
      scope = scope.substr(1, scope.size() - 2);
    // For example, the line load "\sample\my notes" is stored as sample/my notes.
    rules.push_back(rooted_form(scope));
    start = end + 1;
  }
  return rules;
}

bool GetAllVobsResp::loaded(const std::vector<std::string>& rules, const std::string& tag) {
  const std::string wanted = rooted_form(tag);
  // A tag of separators alone would otherwise equal the empty rule that a bare load line leaves.
  if (wanted.empty()) return false;
  for (const std::string& rule : rules) {
    if (rule == wanted) return true;
    // With the tag \sample, the rule sample/src matches because a slash stands at index 6, while
    // samples/src has an s there. The size test keeps that index inside the rule.
    if (rule.size() > wanted.size() && rule.compare(0, wanted.size(), wanted) == 0 &&
        rule[wanted.size()] == '/') {
      return true;
    }
  }
  return false;
}

bool_t GetAllVobsResp::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_ENCODE) return xdrs->x_op == XDR_FREE;
  WqStatus status("GetAllVobsResp::xdr");
  status.log_text("Getting default region");
  const char* region = nullptr;
  status.status = rgy_get_default_region(&region);
  status.log_text("After default region");
  if (status.status != 0 || region == nullptr) return 0;
  Kesh::UString region_name = ustring_from_native(region);
  if (!TavCommon::xdr_ustring(xdrs, &region_name)) return 0;
  load_rules_.clear();
  if (!view_.is_null()) {
    SUM_String spec;
    if (view_.config_spec(spec) != 0) return 0;
    load_rules_ = load_rules(spec.string());
  }
  const bool with_view = !view_.is_null();
  RegistryWalk walk(RGY_VOB_TAG, region);
  rgy_entry_t raw = nullptr;
  while (walk.next(raw)) {
    VobTagEntry entry(raw);
    const char* tag = entry.tag();
    if (tag == nullptr) continue;
    // Tags are the libraries' native paths; the rules hold "/" already.
    if (with_view && !loaded(load_rules_, tag)) continue;
    const Kesh::Oid replica = entry.replica_oid();
    const Kesh::Oid family = entry.family_oid();
    // A tag with a replica oid but a nil family oid gives 1 + 2 = 3, which is not 7 and so
    // incomplete. Bit 1 is always set, as entries without a tag were skipped above.
    enum_t flags = 1 | (replica.is_nil() ? 0 : 2) | (family.is_nil() ? 0 : 4);
    const bool incomplete = flags != 7;
    Kesh::UString text = canonical_path(ustring_from_native(tag));
    Kesh::Oid family_copy = family, replica_copy = replica;
    bool_t more = 1, incomplete_flag = incomplete;
    if (!xdr_bool(xdrs, &more) || !xdr_enum(xdrs, &flags) || !TavCommon::xdr_ustring(xdrs, &text) ||
        !TavRpc::xdr_oid(xdrs, &family_copy) || !TavRpc::xdr_oid(xdrs, &replica_copy) ||
        !xdr_bool(xdrs, &incomplete_flag)) {
      return 0;
    }
    if (incomplete) {
      const TavRpc::NotFoundException error(walk.batch_messages());
      if (!TavRpc::xdr_exception(xdrs, &error)) return 0;
    }
  }
  bool_t more = walk.failed();
  if (!xdr_bool(xdrs, &more)) return 0;
  if (!walk.failed()) return 1;
  // The failure entry keeps the field order of an ordinary incomplete entry, with nil written
  // twice to fill the places of the family and replica oids.
  enum_t flags = 0;
  Kesh::UString empty;
  Kesh::Oid nil;
  bool_t incomplete = 1;
  const TavRpc::InternalErrorException error(redirected_messages(status.redirector()), nullptr);
  return xdr_enum(xdrs, &flags) && TavCommon::xdr_ustring(xdrs, &empty) && TavRpc::xdr_oid(xdrs, &nil) &&
         TavRpc::xdr_oid(xdrs, &nil) && xdr_bool(xdrs, &incomplete) && TavRpc::xdr_exception(xdrs, &error);
}

}  // namespace WqRpc
