// Full-text search over the records of a user database: a search definition, its executed result, the hits
// of one page of that result, and one hit. Objects are counted (ZRObject) and held through ZRSmartPtr;
// failures are thrown as ZRException. A session builds them (ZRSession::BuildTextSearch and
// ZRSession::BuildTextSearchResult) when its user database has text search enabled.
//
// The search string is split at blanks into terms; a record is a hit when every term occurs, ignoring the
// case of ASCII letters, in its name or in one of its stored text values (references and attachments are
// not searched). Its score is the number of (term, text) pairs that match. Hits are ordered by score, the
// highest first, then by database id. Only records of types the user may see are searched.
#ifndef ZRSTORE_TEXT_SEARCH_H
#define ZRSTORE_TEXT_SEARCH_H

#include "platform/zrobjmodel/zr_object.h"
#include "platform/zrobjmodel/zr_smart_ptr.h"
#include "platform/zrstore/session/ad_session.h"

#include <cstddef>
#include <string>
#include <vector>

// One record found by a search.
class ZRTextSearchHit : public ZRObject {
 public:
  struct Data {
    std::u16string entity_def_name;
    std::u16string display_name;
    std::vector<std::u16string> field_names;
    std::vector<std::u16string> field_values;
    int dbid = 0;
    int score = 0;
    int version = 0;
  };
  explicit ZRTextSearchHit(Data data) : data_(std::move(data)) {}

  const std::u16string& GetEntityDefName() const { return data_.entity_def_name; }
  // The record's display fields that hold a value, of these two: "id" (stateful types only) and the first
  // short-string field that the designer of its type defined. Their values come in the same order.
  const std::vector<std::u16string>& GetDisplayFieldNames() const { return data_.field_names; }
  const std::vector<std::u16string>& GetDisplayFieldValues() const { return data_.field_values; }
  const std::u16string& GetDisplayName() const { return data_.display_name; }
  int GetDbId() const { return data_.dbid; }
  int GetScore() const { return data_.score; }
  // The search reads the stored records themselves, so what it found is always the current version.
  int GetIndexedVersion() const { return data_.version; }
  int GetVersion() const { return data_.version; }

 private:
  Data data_;
};

// The hits of one page of a result.
class ZRTextSearchHits : public ZRObject {
 public:
  explicit ZRTextSearchHits(std::vector<ZRSmartPtr<ZRTextSearchHit>> items) : items_(std::move(items)) {}
  int GetCount() const { return static_cast<int>(items_.size()); }
  // Null for an index outside 0 to GetCount() - 1.
  ZRSmartPtr<ZRTextSearchHit> GetItem(int index) const;

 private:
  std::vector<ZRSmartPtr<ZRTextSearchHit>> items_;
};

// What to search for.
class ZRTextSearchDef : public ZRObject {
 public:
  void SetSearchString(const std::u16string& text) { search_string_ = text; }
  const std::u16string& GetSearchString() const { return search_string_; }
  // Kept for the callers that tune it; a search over the stored records has no cache to size.
  void SetCacheSize(int size) { cache_size_ = size; }
  int GetCacheSize() const { return cache_size_; }
  // Names of record types or families to search; none means every record type.
  void SetRecordTypes(const std::vector<std::u16string>& names) { record_types_ = names; }
  const std::vector<std::u16string>& GetRecordTypes() const { return record_types_; }
  // Names of the record types whose records a search of the session that built this definition covers:
  // every record type (no family) that the user sees, in schema order; none when text search is off.
  std::vector<std::u16string> GetIndexedEntityDefNames() const;

 private:
  friend class ZRSession;
  AdSessionPtr session_;
  std::u16string search_string_;
  int cache_size_ = 0;
  std::vector<std::u16string> record_types_;
};

// A search of a definition in a session, executed one page at a time.
class ZRTextSearchResult : public ZRObject {
 public:
  static constexpr int kDefaultPageSize = 20;
  // The most distinct terms one search may have.
  static constexpr size_t kMaxTerms = 64;

  ZRTextSearchResult(AdSessionPtr session, const ZRTextSearchDef& def);

  void SetPageSize(int size) { page_size_ = size; }
  int GetPageSize() const { return page_size_; }
  // Pages are numbered from 1.
  void SetPage(int page) { page_ = page; }
  int GetPage() const { return page_; }
  // Runs the search. A page size or page below 1 and more than kMaxTerms terms fail with
  // zr_msg::kInvalidArgument; a record type that the user database does not have fails with
  // zr_msg::kNotFound.
  void Execute();
  // The calls below fail with zr_msg::kInvalidArgument before Execute.
  int GetTotalHits() const;
  // The terms searched for, lower-cased, each once, joined by " AND ".
  std::u16string GetExpandedSearchString() const;
  // The hits of the page set at Execute; null when that page holds none.
  ZRSmartPtr<ZRTextSearchHits> GetHits();

 private:
  struct Found {
    int dbid;
    int entity_def_id;
    int score;
  };
  void require_executed() const;

  AdSessionPtr session_;
  std::u16string search_string_;
  std::vector<std::u16string> record_types_;
  int page_size_ = kDefaultPageSize;
  int page_ = 1;
  bool executed_ = false;
  int executed_page_ = 1;
  int executed_page_size_ = kDefaultPageSize;
  std::vector<std::u16string> terms_;
  std::vector<Found> found_;
  ZRSmartPtr<ZRTextSearchHits> hits_;
};

#endif  // ZRSTORE_TEXT_SEARCH_H
