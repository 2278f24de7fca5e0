// Messages of execute_fulltext_search (procedure 25): the fields of a first call that follow its
// interruptible part.
#ifndef ZRRPC_FULLTEXT_SEARCH_H
#define ZRRPC_FULLTEXT_SEARCH_H

#include "ustring.h"
#include "xdr_object.h"

namespace ZrRpc {

// The most record types one search may name.
constexpr int MAX_FULLTEXT_REC_TYPES = 4096;

class ExecuteFullTextSearchArgs {
public:
    int page_size() const { return page_size_; }
    int cache_size() const { return cache_size_; }
    Kesh::UString search_string() const { return search_string_; }
    int start_row() const { return start_row_; }
    int rec_type_count() const { return rec_type_count_; }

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
};

}  // namespace ZrRpc

#endif
