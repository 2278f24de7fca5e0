// Paging of a full-text search: which page of the object model's result holds a wanted row, where in that
// page the row lies, and which page size a search asks for.
//
// Rows are counted from 1 as the client names them; page numbers from 1 as the object model counts them.
// A start row below 1 or a page size of 0 has no page: both are refused as an invalid argument (reason 4)
// instead of dividing by zero or writing the first hit again for ever.
#ifndef ZRRPC_FULLTEXT_PAGING_H
#define ZRRPC_FULLTEXT_PAGING_H

namespace ZrRpc {

// Raises a Kesh::TAVException with reason 4 unless start_row is at least 1.
void fts_check_start_row(int start_row);

// The page (from 1) that holds the row with 0-based index row_index: row_index / page_size + 1. Raises a
// Kesh::TAVException with reason 4 for a negative index or a page size below 1.
int fts_page_of(int row_index, int page_size);

// The 0-based position of start_row inside its page: (start_row - 1) modulo page_size; the same refusals.
int fts_first_position(int start_row, int page_size);

// The page size to set for a requested one: the hard query limit when that limit is above 100 and the
// request exceeds it, else the request.
int fts_page_size(int requested, int hard_query_limit);

}  // namespace ZrRpc

#endif
