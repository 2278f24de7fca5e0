/*
 * Turns a failed open into a null cursor, dropping the error code.
 */
#include "platform/vcstore/vob/sum/sum_vob_cursor.h"

SUM_VobCursor::SUM_VobCursor(const SUM_Vob& vob) {
  if (vob_ob_open_cursor(vob.handle(), &cursor_) != 0) cursor_ = nullptr;
}

SUM_VobCursor::~SUM_VobCursor() { vob_ob_close_cursor(&cursor_); }
