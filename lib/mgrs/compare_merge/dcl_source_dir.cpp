/*
 * Keeps the entries of a directory as separately owned items and moves them to and from listings.
 * load and save each work in a temporary storage area and translate between items and listing
 * entries; the operations shared with text sources treat an item as a line. Items are copied on
 * the way in and out, so callers never hold a pointer into the source.
 */
#include "lib/mgrs/compare_merge/dcl_source_dir.h"

#include <stdexcept>

#include "lib/mgrs/compare_merge/dcl_status.h"
#include "lib/mgrs/compare_merge/ddiff_listing.h"
#include "platform/vcstore/base/stg.h"

namespace {

constexpr std::size_t listing_area_size = 1024;
constexpr std::size_t item_growth = 8;

// A storage area for one listing, deleted with the object.
class ListingArea {
 public:
  // get() answers null when the area could not be created, so load and save test it before they
  // open the listing.
  ListingArea() : area_(stg_create_area(listing_area_size)) {}
  ~ListingArea() { stg_delete_area(area_); }
  ListingArea(const ListingArea&) = delete;
  ListingArea& operator=(const ListingArea&) = delete;
  stg_area_t get() const { return area_; }

 private:
  stg_area_t area_;
};

}  // namespace

DCL_SourceDir::DCL_SourceDir() : DCL_Source(DCL_SOURCE_DIR) { items_.reserve(item_growth); }

DCL_SourceDir::~DCL_SourceDir() = default;

DCL_Source* DCL_SourceDir::clone() const {
  DCL_SourceDir* copy = new DCL_SourceDir;
  copy->append(*this, 0);
  return copy;
}

void DCL_SourceDir::append(const DCL_Source& other, int) {
  const DCL_SourceDir* dir = dynamic_cast<const DCL_SourceDir*>(&other);
  if (dir == nullptr) return;
  // The count is fixed before the loop, so a source appended to itself doubles once: 3 items
  // become 6. The items are allocated singly and stay in place when the vector grows.
  const std::size_t n = dir->items_.size();
  for (std::size_t i = 0; i < n; ++i) append_item(*dir->items_[i]);
}

const std::string& DCL_SourceDir::text() const { return text_; }

void DCL_SourceDir::set_text(const std::string& text) {
  items_.clear();
  DCL_DirItem item;
  item.name = text;
  append_item(item);
}

void DCL_SourceDir::no_op() {}

// Null strings of the entry become empty ones. The strings are copied, so the item does not depend
// on the storage area the entry was read into.
DCL_DirItem DCL_SourceDir::item_from_entry(const ddiff_entry& entry) {
  DCL_DirItem item;
  item.name = entry.name != nullptr ? entry.name : "";
  item.oid = entry.oid != nullptr ? entry.oid : "";
  // Listings know files, directories and links; any other kind read is taken as "other".
  item.kind = entry.kind >= DCL_ITEM_FILE && entry.kind <= DCL_ITEM_SYMLINK ? entry.kind : DCL_ITEM_OTHER;
  item.slink = entry.slink != nullptr ? entry.slink : "";
  item.time = entry.time;
  item.user = entry.user != nullptr ? entry.user : "";
  return item;
}

int DCL_SourceDir::load(DCL_Status& status, const std::string& path, int, std::uint32_t) {
  ListingArea area;
  if (area.get() == nullptr) {
    status.fail(DCL_NO_AREA);
    return 0;
  }
  char* header = nullptr;
  ddiff_listing* listing = nullptr;
  if (ddiff_open(path.c_str(), area.get(), 0, &header, &listing) != 0) {
    status.fail(DCL_CANNOT_OPEN);
    return 0;
  }
  // The old items go once the listing is open: a failed open keeps them, while a read failure
  // later leaves the entries read so far.
  items_.clear();
  int result = 1;
  for (;;) {
    int read_status = DDIFF_ENTRY_READ;
    ddiff_entry* entry = ddiff_read_entry(listing, area.get(), &read_status);
    // The end is tested before the null check, so that an end without an entry is not reported as
    // a read failure.
    if (read_status == DDIFF_ENTRY_END) break;
    if (entry == nullptr || read_status != DDIFF_ENTRY_READ) {
      status.fail(DCL_READ_FAILED);
      result = 0;
      break;
    }
    append_item(item_from_entry(*entry));
  }
  ddiff_close(listing);
  return result;
}

int DCL_SourceDir::save(DCL_Status& status, const std::string& path, int) {
  ListingArea area;
  if (area.get() == nullptr) {
    status.fail(DCL_NO_AREA);
    return 0;
  }
  std::string header_text = path;
  char* header = &header_text[0];
  ddiff_listing* listing = nullptr;
  if (ddiff_open(path.c_str(), area.get(), 1, &header, &listing) != 0) {
    status.fail(DCL_CANNOT_OPEN);
    return 0;
  }
  int result = 1;
  for (const std::unique_ptr<DCL_DirItem>& item : items_) {
    ddiff_entry entry{};
    entry.name = const_cast<char*>(item->name.c_str());
    entry.oid = const_cast<char*>(item->oid.c_str());
    // An item of kind "other" does not survive a round trip: it is written as a link, and load
    // takes it back as one.
    entry.kind = item->kind == DCL_ITEM_OTHER ? DCL_ITEM_SYMLINK : item->kind;
    // An empty link text is written as null, which item_from_entry turns back into an empty
    // string.
    entry.slink = item->slink.empty() ? nullptr : const_cast<char*>(item->slink.c_str());
    entry.listing = -1;
    entry.time = item->time;
    entry.user = const_cast<char*>(item->user.c_str());
    if (ddiff_write_entry(listing, &entry) != 0) {
      status.fail(DCL_WRITE_FAILED);
      result = 0;
      break;
    }
  }
  // The listing is closed after a failed write as well, but then the result of the close is
  // ignored and the first failure stands.
  if (ddiff_close(listing) != 0 && result == 1) {
    status.fail(DCL_WRITE_FAILED);
    result = 0;
  }
  return result;
}

int DCL_SourceDir::count_lines(int* last_length) const {
  // Items leave no unfinished last line, so the length after the last one is 0.
  if (last_length != nullptr) *last_length = 0;
  return item_count();
}

void DCL_SourceDir::make_blank_lines(int count) {
  items_.clear();
  // A count of 0 or less leaves the source empty.
  for (int i = 0; i < count; ++i) append_item(DCL_DirItem());
}

void DCL_SourceDir::clear() { items_.clear(); }

int DCL_SourceDir::equals(const DCL_Source& other) const {
  const DCL_SourceDir* dir = dynamic_cast<const DCL_SourceDir*>(&other);
  if (dir == nullptr || dir->items_.size() != items_.size()) return 0;
  // Items are compared by position, so the same entries in another order are not equal.
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (!items_[i]->equals(*dir->items_[i])) return 0;
  }
  return 1;
}

int DCL_SourceDir::is_text() const { return 0; }

int DCL_SourceDir::ends_with_newline() const { return 0; }

void DCL_SourceDir::restore_names() {
  for (std::unique_ptr<DCL_DirItem>& item : items_) item->restore_name();
}

void DCL_SourceDir::append_item(const DCL_DirItem& item) {
  // Room is added 8 items at a time: the constructor reserves 8, and once they are used up the
  // next item asks for 16.
  if (items_.size() == items_.capacity()) items_.reserve(items_.size() + item_growth);
  items_.push_back(std::make_unique<DCL_DirItem>(item));
}

void DCL_SourceDir::insert_item(int index, const DCL_DirItem& item) {
  // An index equal to the count is allowed and adds the item at the end.
  if (index < 0 || index > item_count()) throw std::invalid_argument("directory item index");
  items_.insert(items_.begin() + index, std::make_unique<DCL_DirItem>(item));
}

void DCL_SourceDir::get_item(int index, DCL_DirItem* item) const {
  if (index < 0 || index >= item_count()) throw std::invalid_argument("directory item index");
  *item = *items_[static_cast<std::size_t>(index)];
}
