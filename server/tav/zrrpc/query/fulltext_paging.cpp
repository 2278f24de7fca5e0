/*
 * Does the page arithmetic of a full-text search and refuses values that would make it
 * meaningless. The checks run before the division and the modulo, so neither sees a divisor below
 * 1.
 */
#include "server/tav/zrrpc/query/fulltext_paging.h"

#include <string>

#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/umessage.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"

namespace ZrRpc {

namespace {

[[noreturn]] void refuse(const std::string& text) {
  throw Kesh::TAVException(Kesh::TAVException::REASON_BAD_REQUEST,
                           Kesh::UMessage(zrrpc_catalogue, MSG_PLAIN_TEXT, Kesh::UMessage::Arg(text.c_str()),
                                          Kesh::UMessage::Arg::nil));
}

void check_page_size(int page_size) {
  if (page_size < 1) {
    refuse("Full-text search page size " + std::to_string(page_size) + " is not valid");
  }
}

}  // namespace

void fts_check_start_row(int start_row) {
  if (start_row < 1) {
    refuse("Full-text search start row " + std::to_string(start_row) + " is not valid");
  }
}

int fts_page_of(int row_index, int page_size) {
  check_page_size(page_size);
  // Adding 1 turns the index back into the client's row number, so index -1 is refused as start
  // row 0.
  if (row_index < 0) {
    fts_check_start_row(row_index + 1);
  }
  return row_index / page_size + 1;
}

int fts_first_position(int start_row, int page_size) {
  fts_check_start_row(start_row);
  check_page_size(page_size);
  // With pages of 10, row 23 is at position 2 of page 3.
  return (start_row - 1) % page_size;
}

int fts_page_size(int requested, int hard_query_limit) {
  // A limit of 200 cuts a request for 500 to 200, while a limit of 100 leaves it at 500.
  if (hard_query_limit > 100 && requested > hard_query_limit) {
    return hard_query_limit;
  }
  return requested;
}

}  // namespace ZrRpc
