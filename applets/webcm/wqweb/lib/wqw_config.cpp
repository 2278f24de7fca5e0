/*
 * Holds the one current configuration behind a process-wide pointer. Each newInstance destroys the
 * old object and fills a new one, and getInstance returns that object or, when there is none, a
 * separate default that stays invalid. No lock guards the pointer, so a replacement must not
 * overlap with readers.
 */
#include "applets/webcm/wqweb/lib/wqw_config.h"

#include <new>

#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/tbs_product.h"

namespace {

// Null before the first newInstance, and again if an allocation there fails.
WQW_Config* g_instance = nullptr;

}  // namespace

// Owns the process-wide default object, destroyed at process exit.
struct WQW_ConfigDefault {
  WQW_Config config;
};

WQW_Config::WQW_Config()
    : valid_(false),
      view_storage_dir_(nullptr),
      gpath_flag_(false),
      unix_zr_home_(nullptr),
      primary_group_(nullptr),
      upload_limit_(0),
      download_compression_threshold_(0),
      tmpdir_(nullptr),
      trace_subsys_(nullptr),
      trace_level_(0),
      vob_line_term_("unknown"),
      user_region_mapfile_(nullptr),
      keepalive_interval_(-1) {}

WQW_Config& WQW_Config::newInstance(const char* view_storage_dir, bool gpath_flag, const char* unix_zr_home,
                                    const char* primary_group, long upload_limit, const char* tmpdir,
                                    const char* trace_subsys, int trace_level, const char* vob_line_term,
                                    const char* user_region_mapfile, int keepalive_interval,
                                    int download_compression_threshold) {
  // References handed out earlier dangle from here on. The old object goes before the new one is
  // made, so a failed allocation leaves the invalid default in force, not the previous login's
  // settings.
  delete g_instance;
  g_instance = new (std::nothrow) WQW_Config;
  if (g_instance == nullptr) {
    return getInstance();
  }
  WQW_Config& c = *g_instance;
  // Only this path sets the flag, which tells a login's configuration from the default object.
  c.valid_ = true;
  c.view_storage_dir_ = view_storage_dir;
  c.gpath_flag_ = gpath_flag;
  c.unix_zr_home_ = unix_zr_home;
  c.primary_group_ = primary_group;
  c.upload_limit_ = upload_limit;
  c.tmpdir_ = tmpdir;
  c.trace_subsys_ = trace_subsys;
  c.trace_level_ = trace_level;
  c.vob_line_term_ = vob_line_term;
  c.user_region_mapfile_ = user_region_mapfile;
  c.keepalive_interval_ = keepalive_interval;
  c.download_compression_threshold_ = download_compression_threshold;
  return c;
}

WQW_Config& WQW_Config::getInstance() {
  if (g_instance != nullptr) {
    return *g_instance;
  }
  // Built on first need and never stored in g_instance, so newInstance cannot delete it.
  static WQW_ConfigDefault fallback;
  WQW_Trace trace(WQW_Trace::WQRC, "WQRC", "WQW_Config::getInstance");
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) {
    trace.writeTrace("getInstance() finds no instance; this is an error.");
  }
  return fallback.config;
}

// The size is not passed, so buf must really hold k_config_dir_size bytes.
void WQW_Config::get_config_dir(char* buf) {
  if (tbs_product_config_dir("wqweb", buf, k_config_dir_size) != 0) {
    buf[0] = '\0';
  }
}
