// "WQW_WQase::fetch_vtree_rpc": a part of one element's version tree, for a client that draws it.
//
// Arguments: "name=value" lines in any order; a key may repeat, and a repeated single-valued key replaces
// the value before it. Keys are compared exactly:
//   Op                   FetchVersion, FetchDescendants, FetchChildren, FetchMergeChildren,
//                        FetchMergeParents, FetchRefreshNodes or FetchRefreshTree
//   ViewUuid             the view the client works in (marks the version it selects, resolves Scope)
//   Scope                a path below the view's root naming the element (and the version the view selects)
//   LoadedVersionOid     the oid of the version FetchVersion fetches
//   ObjectSelector       an object (repeatable), as the fetch's parts name objects (object_selector.h)
//   FullBranch           a branch the client holds whole (repeatable)
//   Filter               NodeFilter.ANY, NodeFilter.INTERESTING or NodeFilter.NOT_OBSOLETE
//   BoundaryDbid         a node the client holds with its chain: chains end there (repeatable)
//   VobGenerationNumber  the repository's change counter the client's picture was made at; 4294967295
//                        counts as not sent
//
// Reply: when the client's generation differs from the repository's, status 100011 ("wqw_rpcs" 156) and
// no part. Otherwise "ObjectsNotFound" parts: one with a "Dbid: <n>" line for each object that resolved but
// does not exist, then one with an "ObjectSelector: <text>" line for each selector that does not resolve
// (each only when not empty); then the parts of the subset the Op chooses
// (vtree/response_stream_generator.h).
//
// Op                  subset                                               needs
// FetchVersion        the version (LoadedVersionOid's, else Scope's)       an element
// FetchDescendants    the element's whole tree, or the object's descendants an element; one object at most
// FetchChildren       the object's children                                exactly one object
// FetchMergeChildren  the version's merge children                         exactly one object
// FetchMergeParents   the version's merge parents                          exactly one object
// FetchRefreshNodes   the objects, each alone                              an object at least
// FetchRefreshTree    the full branches and their versions, the objects    a full branch or an object
// The element is Scope's, else that of the first object, else that of the first full branch. A need that
// is not met gives no tree parts and an ok status (the request is recorded as an internal error); an Op
// that is none of the seven is 1001 ("wqw_rpcs" 0 naming "Op").
//
// Refusals, each ending the reading with nothing written: an unknown key (1001, "wqw_rpcs" 129 naming it),
// a Filter not among the three (1001, 0 naming "Filter"), Scope without ViewUuid (1001, 130 naming
// "ViewUuid"), a Scope that leaves the view (".." or a link out of the copy area: 1001, 0 naming "Scope"),
// a number that is not an unsigned 32-bit decimal (1072); the libraries' codes for a view, oid, selector or
// path they cannot read.
#ifndef WQWEB_RPCS_WQW_FETCH_VTREE_RPC_H
#define WQWEB_RPCS_WQW_FETCH_VTREE_RPC_H

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "platform/vcstore/vob/sum/sum_oid.h"

class NodeFilter;
class TreeSubset;

class WQW_FetchVtreeRpc : public WQW_AbstractRpc {
 public:
  WQW_FetchVtreeRpc(WQW_Request* request, void* context, WCM_MemPool* pool, WCM_Status* status,
                    std::ostream* out, WQW_WQase* facade);
  ~WQW_FetchVtreeRpc() override;
  static const char* rpc_name() { return "WQW_WQase::fetch_vtree_rpc"; }
  void send_response_body() override;

  // Reads the arguments and chooses the subset; the outcome is in the status and the members.
  void unmarshal_args();
  // Sets the element from a version or a branch; an object of another kind leaves it null.
  void resolve_to_element(const SUM_VobObject& object);
  // True when the object exists; false when it does not (its dbid is recorded as not found) or when the
  // question fails (status set).
  bool check_exists(const SUM_VobObject& object);

 private:
  // One "ObjectSelector" or "FullBranch" value; false when the reading must end.
  bool read_object(const std::string& key, const std::string& value);
  // An unsigned 32-bit decimal; false (status 1072 or the library's code) otherwise.
  bool read_number(const std::string& value, uint32_t& number);
  void choose_subset();
  void write_not_found_parts();

  std::string op_;
  std::string scope_;
  SUM_View view_;
  SUM_String view_root_;
  SUM_Version version_;
  SUM_Version scope_version_;
  bool have_loaded_oid_ = false;
  SUM_Oid loaded_oid_;
  std::vector<SUM_VobObject> objects_;
  std::vector<SUM_Branch> full_branches_;
  std::vector<uint32_t> dbids_not_found_;
  std::vector<std::string> unresolved_selectors_;
  SUM_Element element_;
  int32_t generation_ = -1;
  std::set<vob_dbid_t> boundaries_;
  const NodeFilter* filter_;
  std::unique_ptr<TreeSubset> subset_;
};

// The library's status of the selector `text` resolved into `object` (repository and dbid).
int resolve_selector(const char* text, SUM_VobObject& object);
// The element and the version the view selects at the path `scope` below the view's root; false (status
// set) when the path leaves the view or does not resolve.
bool resolve_scope(const SUM_View& view, const char* scope, SUM_Element& element, SUM_Version& version,
                   WCM_Status& status);

#endif  // WQWEB_RPCS_WQW_FETCH_VTREE_RPC_H
