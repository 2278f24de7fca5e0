// What a view_ handle holds: the view's uuid and whether it shows the versions the config spec selects now
// ("unfrozen") rather than those the copy area has loaded ("frozen"). For the view_ws_ calls it also holds
// the copy area they work on and the load and build sessions begun through it.
#ifndef VCSTORE_VIEW_HANDLE_H
#define VCSTORE_VIEW_HANDLE_H

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

struct ws_handle_s;

struct view_handle_s {
  explicit view_handle_s(std::string view_uuid, bool shows_unfrozen = false)
      : uuid(std::move(view_uuid)), unfrozen(shows_unfrozen) {}

  std::string uuid;
  bool unfrozen = false;
  // The copy area of the view: the copy-area handle it was taken from (ws_get_view_handle), or one opened
  // on first use and released with the handle.
  std::shared_ptr<ws_handle_s> area;
  // The load session begun through the handle (0: none); while it is open, `load_hold` ends it (not
  // completed) should the handle go first.
  uint32_t load_session = 0;
  std::shared_ptr<void> load_hold;
  // Whether a session that only reads the copy area (a digest's) is begun through the handle: it is kept
  // here alone, so that a read leaves nothing in the copy area, whoever owns it.
  bool reading = false;
  // The build session made the view's build handle (view_set_bhandle; 0: none).
  uint32_t build_session = 0;
  // The entries of the directory a frozen view's read goes through (view_readdir_ext), kept from the read's
  // first call to its last, so that each call going on from where the previous one stopped hands out the
  // rest of the same listing instead of reading the directory again (null: none).
  std::shared_ptr<void> listing;
};

#endif  // VCSTORE_VIEW_HANDLE_H
