/*
 * Counts preload requests in one process-wide atomic, so concurrent calls lose no increment.
 */
#include "platform/vcstore/marlo_ad_session.h"

#include <atomic>

namespace {

std::atomic<int> g_preloads{0};

}  // namespace

void CMarlo_AdSession::Preload_AutoLogon_WithZRCredential() { ++g_preloads; }

int CMarlo_AdSession::preload_count() { return g_preloads; }
