// Messages of execute_fulltext_search (procedure 25): the request, and the reply that writes the hits of a
// search while it is encoded, with the search state that a client continues by handle.
//
// Request after the session header: request_num (int), is_returning (boolean), then the state handle when
// returning; a first call goes on with page_size, cache_size (ints), search_string, start_row (int), the
// number of record types and that many targets (enum resource type, then the reference).
//
// Reply body: items, each TRUE and an item kind, the last always kind 3:
//   0 total hits (int) and the expanded search string, at the start of a search;
//   1 a record type's name and its display field names (int count, strings), before its first hit;
//   2 a hit: record type name, display name, the record by database ids (enum 2, unsigned record type id,
//     unsigned record id), score, indexed version, version (ints), the count of display field names and
//     that many display field values;
//   4 the error body of a failure while the hits were written;
//   3 the handle of the search state while hits remain, or the handle of none when the search is done.
#ifndef ZRRPC_FULLTEXT_SEARCH_H
#define ZRRPC_FULLTEXT_SEARCH_H

#include "server/tav/zrrpc/calls/request_header.h"
#include "server/tav/zrrpc/state_item.h"
#include "server/tav/zrrpc/target_resource_arg.h"
#include "server/tav/zrrpc/xdr_object.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lib/pellutil/ustring.h"
#include "platform/zrstore/zr_object_model.h"

namespace ZrRpc {

// The most record types one search may name.
constexpr int MAX_FULLTEXT_REC_TYPES = 4096;

// Item kinds of the reply.
enum FullTextItemKind {
  FTS_ITEM_START = 0,
  FTS_ITEM_RECORD_TYPE = 1,
  FTS_ITEM_HIT = 2,
  FTS_ITEM_END = 3,
  FTS_ITEM_ERROR = 4,
};

class ExecuteFullTextSearchArgs : public SessionArg, public InterruptibleArgs {
 public:
  // Both bases read with `xdr`: the request is the session header, whose own part is xdr_operation.
  bool_t xdr(XDR* xdrs) override { return SessionArg::xdr(xdrs); }
  // The interruptible part; unless returning, the search fields and the record types.
  bool_t xdr_operation(XDR* xdrs) override;
  // "<header text> :: is_returning:<T|F> :: request_num:<n> :: page_size:<n> :: cache_size:<n> ::
  // search_string:<text> :: start_row:<n> :: rec_types:(<(target text)...>)".
  std::string trace_string() override;
  // A search names no one resource.
  Kesh::UString arm_uri() override { return Kesh::UString(); }

  int page_size() const { return page_size_; }
  int cache_size() const { return cache_size_; }
  Kesh::UString search_string() const { return search_string_; }
  int start_row() const { return start_row_; }
  int rec_type_count() const { return rec_type_count_; }
  std::vector<TargetResourceArg>& rec_types() { return rec_types_; }

  // Reads page_size, cache_size, search_string, start_row and the count of record types. A count below 0,
  // above MAX_FULLTEXT_REC_TYPES or larger than the request could hold fails the decode before any list
  // is made for it.
  bool_t xdr_search_fields(XDR* xdrs);

 private:
  int page_size_ = 0;
  int cache_size_ = 0;
  Kesh::UString search_string_;
  int start_row_ = 0;
  int rec_type_count_ = 0;
  std::vector<TargetResourceArg> rec_types_;
};

// The reply of execute_fulltext_search. The handler builds it, runs init_state and returns it; the hits
// are written while it is encoded.
class ExecuteFullTextSearchIter : public XdrObject {
 public:
  // A search in progress, kept between the calls that page through its hits.
  class SearchState : public StateItem {
   public:
    // Takes the object-model session of the request's login session (none for an administration login)
    // and the first call's request_num and start_row.
    explicit SearchState(ExecuteFullTextSearchArgs& args);
    ~SearchState() override;

    // Builds and executes the search of a first call. Refuses with reason 4: text search not enabled
    // (message 126), a record type named twice (message 127), a start row below 1 or a page size below 1.
    // A failure of the object model is raised as an internal error with its text.
    void start(ExecuteFullTextSearchArgs& args);
    // Writes item 0 on the first page, then hits while the page has them and the call wants them. FALSE
    // on the first failed write. A failure of the object model leaves as the object model's exception.
    bool_t write_page(XDR* xdrs);
    void set_remaining(int n) { remaining_ = n; }
    void mark_done() { done_ = true; }
    bool is_done() const { return done_; }
    // The page (from 1) of the result that holds the row with 0-based index row_index.
    int page_of(int row_index) const;

    // The executed search; null before start.
    const ZRSmartPtr<ZRTextSearchResult>& result() const { return result_; }

   private:
    // Writes the item of one hit, or item 4 and done when its display field names differ from those
    // sent for its record type. FALSE on a failed write.
    bool_t write_hit(XDR* xdrs, const ZRSmartPtr<ZRTextSearchHit>& hit, bool* stop);

    ZRSmartPtr<ZRSession> session_;
    ZRSmartPtr<ZRTextSearchResult> result_;
    int remaining_;
    int position_ = -1;
    ZRSmartPtr<ZRTextSearchHits> hits_;
    bool done_ = false;
    int start_row_;
    std::map<std::u16string, std::vector<std::u16string>> field_names_sent_;
  };

  // An iterator without state.
  ExecuteFullTextSearchIter();
  // A state that is done leaves the handle registry and goes with the iterator; one that is not stays for
  // the client's next call.
  ~ExecuteFullTextSearchIter() override;

  // A continuation takes the state its handle names (reason 40, message 44 for none or another kind of
  // item) and sets how many hits it wants; a first call makes a new state and starts its search.
  void init_state(ExecuteFullTextSearchArgs& args);
  // Encodes the hits of this call and the closing item 3; only encodes (freeing succeeds).
  bool_t xdr(XDR* xdrs) override;

  const std::shared_ptr<SearchState>& state() const { return state_; }

 private:
  std::shared_ptr<SearchState> state_;
};

}  // namespace ZrRpc

#endif
