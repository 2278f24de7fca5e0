/*
 * Decodes a full-text search request, runs the search and streams its hits into the reply as a
 * sequence of tagged items. A first call builds and executes the search; a returning call picks up
 * the kept state through its handle and goes on at the next hit. The state remembers the position
 * reached and the field names already sent for each record type, while the number of hits allowed
 * is set anew by each call. The reply closes with an end item, whose handle is present only while
 * the search is unfinished.
 */
#include "server/tav/zrrpc/query/fulltext_search.h"

#include "server/tav/zrrpc/calls/query_messages.h"
#include "server/tav/zrrpc/core_exceptions.h"
#include "server/tav/zrrpc/exception_encoder.h"
#include "server/tav/zrrpc/handle_registry.h"
#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/procedure_glue.h"
#include "server/tav/zrrpc/query/fulltext_paging.h"
#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <cstdio>

namespace ZrRpc {

namespace {

// The shortest record-type reference on the wire is its type alone.
constexpr long long kShortestTargetBytes = 4;

// Catalogue entries of the refusals of a search.
constexpr int kMsgTextSearchNotEnabled = 126;  // "TXLSV0894E Full-text search not enabled."
constexpr int kMsgDuplicateRecordType = 127;   // "TXLSV0895E Duplicate record type: '%s'."

const char kFieldNamesDiffer[] = "Field names/values returned in random order across hits";

// Each item begins with a true flag and its kind, the end item included. The values are copied to
// locals because the xdr routines take pointers to variables.
bool_t xdr_item_kind(XDR* xdrs, int kind) {
  bool more = true;
  enum_t value = kind;
  return xdr_cpp_bool(xdrs, &more) && xdr_enum(xdrs, &value);
}

bool_t xdr_om_string(XDR* xdrs, const std::u16string& text) {
  Kesh::UString value = from_om_text(text);
  return xdr_ustring(xdrs, &value);
}

// Writes no count of its own, so the caller must have sent one before the strings.
bool_t xdr_om_strings(XDR* xdrs, const std::vector<std::u16string>& texts) {
  for (const std::u16string& text : texts) {
    if (!xdr_om_string(xdrs, text)) {
      return 0;
    }
  }
  return 1;
}

bool_t xdr_error_item(XDR* xdrs, const Kesh::TAVException& error) {
  return xdr_item_kind(xdrs, FTS_ITEM_ERROR) && xdr_exception(xdrs, &error);
}

[[noreturn]] void refuse(int message, const Kesh::UMessage::Arg& argument) {
  throw ZrRpcException(Kesh::TAVException::REASON_BAD_REQUEST,
                       Kesh::UMessage(zrrpc_catalogue, message, argument, Kesh::UMessage::Arg::nil), nullptr,
                       nullptr);
}

}  // namespace

// ---- ExecuteFullTextSearchArgs

bool_t ExecuteFullTextSearchArgs::xdr_search_fields(XDR* xdrs) {
  if (!xdr_int(xdrs, &page_size_) || !xdr_int(xdrs, &cache_size_) || !xdr_ustring(xdrs, &search_string_) ||
      !xdr_int(xdrs, &start_row_) || !xdr_int(xdrs, &rec_type_count_)) {
    return 0;
  }
  if (xdrs->x_op != XDR_DECODE) {
    return 1;
  }
  // The count comes from the wire and sizes a reservation later, so it is held to a fixed maximum
  // and then to what the remaining bytes could contain: 10 record types need at least 40 bytes. A
  // negative remaining count skips the second test.
  if (rec_type_count_ < 0 || rec_type_count_ > MAX_FULLTEXT_REC_TYPES) {
    return 0;
  }
  const long long remaining = XDR_REMAINING(xdrs);
  return remaining < 0 || rec_type_count_ * kShortestTargetBytes <= remaining;
}

bool_t ExecuteFullTextSearchArgs::xdr_operation(XDR* xdrs) {
  if (xdrs->x_op != XDR_DECODE || !InterruptibleArgs::xdr(xdrs)) {
    return 0;
  }
  // A returning call has no search fields to decode, as its search already lives in the state
  // behind the handle.
  if (is_returning()) {
    return 1;
  }
  if (!xdr_search_fields(xdrs)) {
    return 0;
  }
  // The count was bounded by the bytes left before this reservation.
  rec_types_.clear();
  rec_types_.reserve(static_cast<size_t>(rec_type_count_));
  for (int i = 0; i < rec_type_count_; ++i) {
    rec_types_.emplace_back();
    if (!xdr_typed_target(xdrs, &rec_types_.back())) {
      return 0;
    }
  }
  return 1;
}

std::string ExecuteFullTextSearchArgs::trace_string() {
  std::string types;
  for (const TargetResourceArg& type : rec_types_) {
    types += "(target_resource_arg:(" + type.trace_string() + "))";
  }
  // The fixed text and two ints of up to 11 characters each take at most 70 bytes with the
  // terminator. The search string has no such bound and is therefore appended outside the buffer.
  char numbers[96];
  snprintf(numbers, sizeof numbers, " :: page_size:%d :: cache_size:%d :: search_string:", page_size_,
           cache_size_);
  std::string text = SessionArg::trace_string() + " :: " + InterruptibleArgs::trace_string() + numbers +
                     utf8_text(search_string_);
  snprintf(numbers, sizeof numbers, " :: start_row:%d :: rec_types:(", start_row_);
  return text + numbers + types + ")";
}

// ---- ExecuteFullTextSearchIter::SearchState

ExecuteFullTextSearchIter::SearchState::SearchState(ExecuteFullTextSearchArgs& args)
    : session_(args.login_session().session()),
      remaining_(args.request_num()),
      start_row_(args.start_row()) {}

ExecuteFullTextSearchIter::SearchState::~SearchState() = default;

// Uses the page size the result reports rather than the one requested, so start must set the page
// size before it asks for a page.
int ExecuteFullTextSearchIter::SearchState::page_of(int row_index) const {
  if (!result_.get()) {
    raise_invalid_pointer();
  }
  return fts_page_of(row_index, result_->GetPageSize());
}

// The order matters: the definition is filled in before the result is built from it, and page size
// and page are set before Execute. Object model failures leave here as internal errors, since no
// reply is being written yet.
void ExecuteFullTextSearchIter::SearchState::start(ExecuteFullTextSearchArgs& args) {
  try {
    // An administration login has no user database, so no text index either.
    if (!session_.get() || !session_->IsTextSearchEnabled()) {
      refuse(kMsgTextSearchNotEnabled, Kesh::UMessage::Arg::nil);
    }
    ZRSmartPtr<ZRTextSearchDef> def = session_->BuildTextSearch();
    def->SetSearchString(om_text(args.search_string()));
    // Zero means the client expressed no wish, and the setter is not called; page_size below is
    // treated the same way.
    if (args.cache_size() != 0) {
      def->SetCacheSize(args.cache_size());
    }
    if (!args.rec_types().empty()) {
      const AdSessionPtr ad_session = args.ad_session();
      std::vector<std::u16string> names;
      for (TargetResourceArg& type : args.rec_types()) {
        // Names are compared after resolution, so a record type given once by id and once by name
        // still counts as a duplicate.
        std::u16string name = type.entity_def(ad_session)->GetName();
        for (const std::u16string& earlier : names) {
          if (earlier == name) {
            refuse(kMsgDuplicateRecordType, Kesh::UMessage::Arg(from_om_text(name)));
          }
        }
        names.push_back(name);
      }
      def->SetRecordTypes(names);
    }
    result_ = session_->BuildTextSearchResult(def);
    if (args.page_size() != 0) {
      const int limit = session_->GetReal()->GetSessionHardQueryLimit();
      result_->SetPageSize(fts_page_size(args.page_size(), limit));
    }
    // A start row below 1 has no page; refused before start_row - 1 is formed.
    fts_check_start_row(start_row_);
    // Row 23 with pages of 10 asks for index 22, which lies on page 3; write_page later starts at
    // position 2 in it.
    result_->SetPage(page_of(start_row_ - 1));
    result_->Execute();
  } catch (const ZRException& e) {
    raise_internal_error(core_exception_text(e), nullptr);
  } catch (const PaMsgException& e) {
    raise_internal_error(core_exception_text(e), nullptr);
  }
}

// Writes hits until this call's quota is used or the hits run out. A return of 0 means that
// encoding failed, while a search that ended early with an error item still returns 1.
bool_t ExecuteFullTextSearchIter::SearchState::write_page(XDR* xdrs) {
  if (!result_.get()) {
    raise_invalid_pointer();
  }
  int total = result_->GetTotalHits();
  const int page_size = result_->GetPageSize();
  // A position of -1 marks a search that has written nothing yet, so the start item with the total
  // and the expanded search string goes out once, and later calls resume from the stored position
  // and hits.
  if (position_ == -1) {
    const int first = fts_first_position(start_row_, page_size);
    Kesh::UString expanded = from_om_text(result_->GetExpandedSearchString());
    position_ = first;
    if (!xdr_item_kind(xdrs, FTS_ITEM_START) || !xdr_int(xdrs, &total) || !xdr_ustring(xdrs, &expanded)) {
      return 0;
    }
    hits_ = result_->GetHits();
    // Without a hit list the total is lowered to the position, so the loop is skipped and the
    // search is marked done. The total already written to the client is not affected.
    if (!hits_.get()) {
      total = position_;
    }
  }
  while (position_ < total && remaining_ > 0) {
    ZRSmartPtr<ZRTextSearchHit> hit;
    if (hits_.get()) {
      hit = hits_->GetItem(position_);
    }
    // A missing hit also ends the search: lowering the total makes the test after the loop true.
    if (!hit.get()) {
      total = position_;
      break;
    }
    bool stop = false;
    if (!write_hit(xdrs, hit, &stop)) {
      return 0;
    }
    // write_hit has already marked the search done and written the error item, so nothing more may
    // follow from here.
    if (stop) {
      return 1;
    }
    ++position_;
    --remaining_;
  }
  // A first position past the last hit also ends the search: nothing more can come.
  if (position_ >= total) {
    // With 5 hits and a quota of 5 the search is done at once, and the client gets no handle for a
    // further, empty call. With a quota of 3 the position stops at 3 and the search stays open.
    mark_done();
  }
  return 1;
}

bool_t ExecuteFullTextSearchIter::SearchState::write_hit(XDR* xdrs, const ZRSmartPtr<ZRTextSearchHit>& hit,
                                                         bool* stop) {
  // Everything is read before anything is written, so that a failure of the object model never leaves half
  // an item on the wire.
  const std::u16string type_name = hit->GetEntityDefName();
  const std::vector<std::u16string> names = hit->GetDisplayFieldNames();
  const auto sent = field_names_sent_.find(type_name);
  // Values are sent without their names and matched by position, so another hit of the same type
  // must have the same names in the same order. A difference cannot be expressed on the wire and
  // ends the search with an error item.
  if (sent != field_names_sent_.end() && sent->second != names) {
    mark_done();
    *stop = true;
    ZRInternalErrorException error(utext(kFieldNamesDiffer), nullptr);
    return xdr_error_item(xdrs, error);
  }
  const std::vector<std::u16string> values = hit->GetDisplayFieldValues();
  // The count written is that of the names, and a value is written for each.
  if (values.size() != names.size()) {
    raise_internal_error(utext("Display field values do not match the display field names"), nullptr);
  }
  const std::u16string display_name = hit->GetDisplayName();
  enum_t kind = MK_BY_DBIDS;
  u_int type_dbid = static_cast<u_int>(session_->GetEntityDef(type_name)->GetDbId());
  u_int record_dbid = static_cast<u_int>(hit->GetDbId());
  int score = hit->GetScore();
  int indexed_version = hit->GetIndexedVersion();
  int version = hit->GetVersion();
  int count = static_cast<int>(names.size());

  // The names go out once per record type, ahead of its first hit: hits of types A, A, B give
  // record type A, hit, hit, record type B, hit. They are remembered only after being written in
  // full.
  if (sent == field_names_sent_.end()) {
    if (!xdr_item_kind(xdrs, FTS_ITEM_RECORD_TYPE) || !xdr_om_string(xdrs, type_name) ||
        !xdr_int(xdrs, &count) || !xdr_om_strings(xdrs, names)) {
      return 0;
    }
    field_names_sent_[type_name] = names;
  }
  return xdr_item_kind(xdrs, FTS_ITEM_HIT) && xdr_om_string(xdrs, type_name) &&
         xdr_om_string(xdrs, display_name) && xdr_enum(xdrs, &kind) && xdr_u_int(xdrs, &type_dbid) &&
         xdr_u_int(xdrs, &record_dbid) && xdr_int(xdrs, &score) && xdr_int(xdrs, &indexed_version) &&
         xdr_int(xdrs, &version) && xdr_int(xdrs, &count) && xdr_om_strings(xdrs, values);
}

// ---- ExecuteFullTextSearchIter

ExecuteFullTextSearchIter::ExecuteFullTextSearchIter() = default;

ExecuteFullTextSearchIter::~ExecuteFullTextSearchIter() {
  // An unfinished search keeps its registry entry so that the next call can find it. A nil id
  // means there is no entry to remove.
  if (state_ && state_->is_done()) {
    const Kesh::Oid oid = state_->oid();
    if (!oid.is_nil()) {
      remove_pointer_entry(oid);
    }
  }
}

void ExecuteFullTextSearchIter::init_state(ExecuteFullTextSearchArgs& args) {
  if (args.is_returning()) {
    // static_pointer_cast checks nothing by itself, so the handle's type has to be verified first.
    checked_cast<SearchState>(args.state_handle().get(), "SearchState");
    std::shared_ptr<SearchState> state = std::static_pointer_cast<SearchState>(args.state_handle());
    // Only the quota is renewed; position, hits and sent field names carry over from the previous
    // call.
    state->set_remaining(args.request_num());
    state_ = state;
    return;
  }
  state_ = std::make_shared<SearchState>(args);
  state_->start(args);
}

bool_t ExecuteFullTextSearchIter::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_ENCODE) {
    // Freeing succeeds with nothing to do, and decoding is refused because this type is only ever
    // written.
    return xdrs->x_op == XDR_FREE ? 1 : 0;
  }
  if (state_) {
    // A failure while the hits are written travels inside the reply, and ends the search.
    try {
      if (!state_->write_page(xdrs)) {
        return 0;
      }
    } catch (const ZRException& e) {
      // Items may already be on the wire, so the error is added as one more item instead of being
      // thrown. Marking the search done withholds the handle, and the end item still follows.
      state_->mark_done();
      if (!xdr_error_item(xdrs, ZRInternalErrorException(core_exception_text(e), nullptr))) {
        return 0;
      }
    } catch (const PaMsgException& e) {
      state_->mark_done();
      if (!xdr_error_item(xdrs, ZRInternalErrorException(core_exception_text(e), nullptr))) {
        return 0;
      }
    } catch (const Kesh::TAVException& e) {
      state_->mark_done();
      // This exception already has the form the wire format takes, so it is sent as it is, without
      // the internal-error wrapping used above.
      if (!xdr_error_item(xdrs, e)) {
        return 0;
      }
    }
  }
  // The handle stays null when there is no state or the search is done, which tells the client not
  // to call again.
  StateItemPtr handle;
  if (state_ && !state_->is_done()) {
    handle = state_;
  }
  return xdr_item_kind(xdrs, FTS_ITEM_END) && xdr_state_handle(xdrs, &handle);
}

}  // namespace ZrRpc
