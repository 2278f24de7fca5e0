/*
 * Compares a client's picture of its copy area with the server's and sends back only the
 * differences. The request is read and its paths checked first, then one WebViewStateDigest object
 * serves the digest comparison and both checkout searches. A digest that differs is not a failure:
 * the canonical text goes out and the searches still run, while a digest that cannot be computed
 * or sent ends the operation. The searches work in opposite directions, the first testing each
 * client path against the view, the second striking the client's elements from the view's own
 * checkouts. Status carries the outcome from step to step.
 */
#include "applets/webcm/wqweb/lib/rpcs/copyarea/wqw_validate_copy_area_state_rpc.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/request/wqw_multipart_data.h"
#include "applets/webcm/wqweb/lib/request/wqw_trash_folder.h"
#include "applets/webcm/wqweb/lib/rpcs/copyarea/web_view_state_digest.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/wqgzip.h"
#include "platform/vcstore/vob/sum/sum_oid.h"
#include "platform/vcstore/vob/tbs_pname.h"
#include "platform/vcstore/vob/vob_selector.h"

namespace {

const char k_class[] = "WQW_ValidateCopyAreaStateRpc";
// Removal flag of the libraries: a file already gone is no failure.
constexpr int k_rm_quiet = 16;
// The name form of vob_obj_to_pname_flags the missing checkouts are written in: the element's plain path.
constexpr unsigned k_pname_flags = 1792;

// A temporary file of the operation, removed when the object goes (made or not).
class TemporaryFile {
 public:
  // The empty name is only a placeholder; made_ decides whether the destructor removes anything,
  // so an object whose make() failed touches no file.
  TemporaryFile() { name_[0] = '\0'; }
  ~TemporaryFile() {
    if (made_) fileutl_rm(name_, k_rm_quiet);
  }
  // A copy would hold the same name, and whichever object went first would remove the file under
  // the other.
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  // Makes a new empty file; false when none can be made.
  bool make() {
    // Made in the process's trash folder, which the next start sweeps when this server ends at once.
    const std::string temporary_folder = WQW_TrashFolder::folder();
    // With no trash folder a null folder is passed instead of an empty name. The call fills name_,
    // which is why the buffer lives as long as the object.
    FILE* file = fileutl_tmpfile_ext_binary(temporary_folder.empty() ? nullptr : temporary_folder.c_str(),
                                            k_class, nullptr, name_, sizeof name_);
    if (file == nullptr) return false;
    made_ = true;
    // Only the name is needed from here on: the writer, the compressor and the reader each get the
    // file by name, so the handle is closed at once.
    std::fclose(file);
    return true;
  }
  const char* name() const { return name_; }

 private:
  char name_[1024];
  bool made_ = false;
};

}  // namespace

// Ordering by object id makes two SUM_Element values with the same id one entry of an ElementSet.
// That is what lets an element looked up from a client path erase the one obtained from a
// checkout.
bool WQW_ValidateCopyAreaStateRpc::OidLess::operator()(const SUM_Element& a, const SUM_Element& b) const {
  SUM_Oid oa;
  SUM_Oid ob;
  a.oid(oa);
  b.oid(ob);
  const tbs_oid_t ta = oa.oid();
  const tbs_oid_t tb = ob.oid();
  return tbs_oid_cmp(&ta, &tb) < 0;
}

void WQW_ValidateCopyAreaStateRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  SUM_View view;
  std::string relative;
  std::string digest;
  std::set<std::string> checkouts;
  unmarshal_args(view, relative, digest, checkouts);
  if (!status()->is_ok()) return;
  WebViewStateDigest state(view, relative);
  compare_digests(state, digest);
  if (!status()->is_ok()) return;
  find_bogus_checkouts(state, checkouts);
  // The view's own checkouts are looked for even when the client's list could not be checked; that failure
  // stays the request's answer whatever the search after it sets.
  const WCM_Status bogus_search = *status();
  find_missing_checkouts(state, checkouts);
  if (!bogus_search.is_ok()) *status() = bogus_search;
}

// Fills the four outputs in the order the lines are read: view, optional path, digest, checkouts.
// On failure they may be partly filled, so the caller tests the status before using them.
void WQW_ValidateCopyAreaStateRpc::unmarshal_args(SUM_View& view, std::string& relative, std::string& digest,
                                                  std::set<std::string>& checkouts) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  relative.clear();
  digest.clear();
  checkouts.clear();
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  args.view(view);
  if (!args.ok()) return;
  SUM_String root;
  if (!status()->set_status(view.view_root(root))) return;
  char full[1024];
  const char* path = args.optional_path("ViewRelPname");
  if (path != nullptr) {
    // The full name is built only for the check and then dropped; the relative text is kept as the
    // client wrote it.
    if (!WQW_WQase::get_view_pname(root.string(), path, full, *status())) return;
    relative = path;
  }
  const char* text = args.text("ViewStateDigest");
  if (text != nullptr) digest = text;
  while (args.ok() && args.more()) {
    const char* checkout = args.text("NonFrozenCheckout");
    if (checkout == nullptr) break;
    if (!WQW_WQase::get_view_pname(root.string(), checkout, full, *status())) return;
    // The set folds a path sent twice into one entry, and the bogus list later repeats the
    // client's own spelling, in byte order.
    checkouts.insert(checkout);
  }
}

void WQW_ValidateCopyAreaStateRpc::compare_digests(WebViewStateDigest& state, const std::string& digest) {
  std::string hex;
  try {
    Sha256::Digest computed;
    state.compute(computed);
    hex = computed.to_hex();
  } catch (const WebViewStateDigest::Exception& e) {
    status()->set_error();
    status()->add_text(e.text().c_str());
    return;
  }
  // The text comparison is exact, so a digest in different letter case would count as different.
  if (hex != digest) send_detailed_digest(state);
}

void WQW_ValidateCopyAreaStateRpc::send_detailed_digest(WebViewStateDigest& state) {
  std::string text;
  try {
    state.canonical_text(text);
  } catch (const WebViewStateDigest::Exception& e) {
    status()->set_error();
    status()->add_text(e.text().c_str());
    return;
  }
  // Without the part the client could not tell differing digests from matching ones: a file that cannot be
  // made is a failure.
  TemporaryFile plain;
  // Both temporary files are declared before the stream that reads the compressed one. Locals go
  // in reverse order, so that stream is closed before its file is removed.
  TemporaryFile compressed;
  if (!plain.make() || !compressed.make()) {
    status()->set_error();
    return;
  }
  {
    // The inner block closes the plain file before it is compressed. The flush comes before the
    // test so that a write error still held in the buffer, such as a full disk, is noticed.
    std::ofstream out(plain.name(), std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) {
      status()->set_error();
      return;
    }
  }
  fileutl_stat_t st;
  // The size is taken after compression because the part is announced with the compressed length,
  // not that of the text.
  if (wqgzip_file_compress(plain.name(), compressed.name()) != 0 ||
      fileutl_stat(compressed.name(), 1, &st) != 0) {
    status()->set_error();
    return;
  }
  std::ifstream in(compressed.name(), std::ios::binary);
  if (!in.is_open()) {
    status()->set_error();
    return;
  }
  int error = 0;
  WQW_MultipartData part("DetailedViewStateDigest", wqw_mp::APPLICATION_X_GZIP, &in, st.size, &error);
  // A true result from write_part counts as failure here, and so does an error number set through
  // the pointer given to the part.
  if (write_part(part, true) || error != 0) status()->set_error();
}

void WQW_ValidateCopyAreaStateRpc::find_bogus_checkouts(WebViewStateDigest& state,
                                                        const std::set<std::string>& checkouts) {
  SUM_String root;
  if (!status()->set_status(state.get_view().view_root(root))) return;
  std::set<std::string> bogus;
  for (const std::string& path : checkouts) {
    const bool checked_out = facade()->is_checked_out(root.string(), path.c_str(), *status());
    // A path that names nothing is an answer, not an error: it joins the bogus list and the status
    // is cleared so that the loop goes on. Another failure ends the search, and the paths gathered
    // so far are not sent.
    if (status()->is_not_found()) {
      status()->clear_failure();
      bogus.insert(path);
    } else if (!status()->is_ok()) {
      return;
    } else if (!checked_out) {
      bogus.insert(path);
    }
  }
  if (!bogus.empty()) send_bogus_checkouts(bogus);
}

void WQW_ValidateCopyAreaStateRpc::send_bogus_checkouts(const std::set<std::string>& bogus) {
  std::string body;
  for (const std::string& path : bogus) body += path + "\n";
  WQW_ResultPart part("BogusNonFrozenCheckouts", body.data(), static_cast<int64_t>(body.size()));
  write_part(part, false);
}

// Starts from all the checkouts the state reports and erases those the client named; what remains
// is missing. With checkouts of elements A, B and C and client paths for A and C, only B is
// reported. Elements are compared rather than paths, so the spelling of a client path does not
// matter.
void WQW_ValidateCopyAreaStateRpc::find_missing_checkouts(WebViewStateDigest& state,
                                                          const std::set<std::string>& checkouts) {
  ElementSet missing;
  for (const SUM_Version& version : state.checkouts()) {
    SUM_Element element;
    if (!status()->set_status(version.element(element))) return;
    missing.insert(element);
  }
  const SUM_View view = state.get_view();
  for (const std::string& path : checkouts) {
    const SUM_Element element = element_at(view, path);
    if (!status()->is_ok()) return;
    // A null element comes from a path that names nothing in the view, so there is nothing to
    // strike out.
    if (!element.is_null()) missing.erase(element);
  }
  if (!missing.empty()) send_missing_checkouts(view, missing);
}

void WQW_ValidateCopyAreaStateRpc::send_missing_checkouts(const SUM_View& view, const ElementSet& missing) {
  std::string body;
  for (const SUM_Element& element : missing) {
    // An empty path leaves the element out of the body; the others are still listed and the part
    // is written all the same.
    const std::string path = view_relative_path(view, element);
    if (!path.empty()) body += path + "\n";
  }
  WQW_ResultPart part("MissingNonFrozenCheckouts", body.data(), static_cast<int64_t>(body.size()));
  write_part(part, false);
}

SUM_Element WQW_ValidateCopyAreaStateRpc::element_at(const SUM_View& view, const std::string& path) {
  SUM_String root;
  if (!status()->set_status(view.view_root(root))) return SUM_Element();
  char full[1024];
  if (!WQW_WQase::get_view_pname(root.string(), path.c_str(), full, *status())) return SUM_Element();
  WQW_WQase::VobObjectInfo info;
  WQW_WQase::resolve_vob_obj(full, true, info, *status());
  if (status()->is_not_found()) {
    status()->clear_failure();
    return SUM_Element();
  }
  if (!status()->is_ok()) return SUM_Element();
  // A path names the view's version of the element: the element is what both lists hold.
  return SUM_Element(info.vob, info.element_dbid != 0 ? info.element_dbid : info.dbid);
}

// Names the element through the view's tag, strips the version extension and cuts off the root.
std::string WQW_ValidateCopyAreaStateRpc::view_relative_path(const SUM_View& view,
                                                             const SUM_Element& element) {
  SUM_String tag;
  if (!status()->set_status(view.tag(tag, 0))) return std::string();
  char buffer[1024];
  if (!status()->set_status(vob_obj_to_pname_flags(element.vob(), element.dbid(), tag.string(), 0,
                                                   k_pname_flags, sizeof buffer, buffer))) {
    return std::string();
  }
  tbs_strip_ver_ext_chars(buffer);
  // A name that still carries a version suffix after the stripping is no plain path in the view,
  // so the element gets none.
  if (tbs_pname_contains_version_suffix(buffer)) return std::string();
  SUM_String root;
  if (!status()->set_status(view.view_root(root))) return std::string();
  const size_t length = std::strlen(root.string());
  // A name no longer than the root has nothing below it. The cut goes by length alone and relies
  // on the name beginning with the root: with a root of 8 characters, the result starts at the
  // ninth.
  if (std::strlen(buffer) <= length) return std::string();
  return std::string(buffer + length);
}
