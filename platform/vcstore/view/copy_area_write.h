// A file of a copy area replaced whole: its new text is staged in the area's metadata folder and renamed over
// the old file, so that the file holds its old text or its new one whatever point the process ends at.
//
// Where a change of a repository decides what the file must hold (a checkout, a cancelled checkout), the file
// follows the change through a note in the area's record (table `pending_write`): the note and the staged
// file are made before the change, the staged file is renamed over the old one once the change landed, and
// the note goes. Where the area's own record decides it (a version loaded by a sync commit), the note is
// taken in the record's transaction, and the file follows once that committed. Opening the area settles the
// notes that processes which ended left behind by what the repository holds: a change it took gets the noted
// text in the file, one it never took had not touched the file and only its staged copy goes. Staged files of
// ended processes that no note names are removed then. A note that names no staged file removes the file
// instead, for a caller that takes the file away once the change landed.
//
// No step syncs the disk: the order of the steps is what survives the process, as the area's SQLite commits
// (synchronous NORMAL) are.
#ifndef VCSTORE_COPY_AREA_WRITE_H
#define VCSTORE_COPY_AREA_WRITE_H

#include <cstddef>
#include <memory>
#include <set>
#include <string>

namespace storecommon {
class SqliteDb;
}

namespace vcstore {

// The table of the notes (for HeldAreaNote).
extern const char* const kWriteNotes;

// Makes the folder `rel` below the copy-area root and each folder above it that is missing; a link or file in
// the place of one is refused (1007), so that nothing is ever written through a link.
void make_area_folders(const std::string& root, const std::string& rel);

// The folders below copy-area roots that one command found real (or made) for the files it stages, so that
// its later files in them do not check each folder again: a folder is checked before the first file in it.
class AreaFolders {
 public:
  // As make_area_folders, the first time a folder is asked for.
  void make(const std::string& root, const std::string& rel);

 private:
  std::set<std::string> known_;  // root, "/", rel
};

// Replaces the name `rel` below the copy-area root by a file of that mode holding the stored content (empty
// for none), renamed over the old name once whole; its folders are made when missing, and a link or file in
// their place, or a folder at the name, is refused (1007).
void write_area_file(const std::string& root, const std::string& rel, const std::string& storage,
                     const std::string& hash, int mode);

// The same with a text of the caller's.
void write_area_text(const std::string& root, const std::string& rel, const std::string& text, int mode);

// What the view must hold once the change the file follows has landed: the view's checkout of the element,
// or no checkout of it; or, for a change of the area's own record made in the transaction that takes the
// note, nothing more: the change landed when the note did. A check-in leaves no checkout, and the record,
// which follows it after the repository, then names the version the view selects.
enum class AfterChange { no_checkout = 0, checkout = 1, recorded = 2, checked_in = 3 };

// The texts of files that a command's caller holds in memory until they are placed (StagedAreaFile), within
// a bound of bytes, so that a batch of many files holds no more: a text beyond it is staged as a file.
class HeldTexts {
 public:
  // Whether a text of that size may be held; it then counts until release.
  bool hold(size_t bytes);
  // The texts held so far were placed or dropped.
  void release() { held_ = 0; }

 private:
  static constexpr size_t kBound = 64u << 20;
  size_t held_ = 0;
};

// What the caller of StagedAreaFile found at the file's name just before: not looked at, something that is
// no folder, or nothing at all.
enum class NameSeen { unseen, no_folder, nothing };

// The new text of a file staged for a change of the repository, with its note, or the file's removal (a note
// that names no staged file); held by this process until placed or dropped. Dropped by the destructor unless
// placed: a change that failed leaves the file as it was.
//
// Where the caller found nothing at the name, the text is held in memory instead (within `texts` when given)
// and placing writes the file in place under its name: nothing was there to keep whole, and a process that
// ends while writing leaves the note, so that the next opening writes the text afresh (the change landed
// before placing) or finds the change not taken and no file written.
class StagedAreaFile {
 public:
  // Notes the coming change (the element of that oid and what the view holds after it), then stages the
  // stored content for `rel`, of that mode: `text` when the caller holds the content's text already (it is
  // then not read from the store again), else read from the store; its folders are checked through
  // `folders` when given; `seen` what the caller found at the name just before. Throws VcsError as
  // write_area_file, with nothing left behind.
  StagedAreaFile(storecommon::SqliteDb& area, const std::string& root, const std::string& rel,
                 const std::string& storage, const std::string& hash, int mode,
                 const std::string& element_oid, AfterChange after, const std::string* text = nullptr,
                 AreaFolders* folders = nullptr, NameSeen seen = NameSeen::unseen,
                 HeldTexts* texts = nullptr);
  // Notes the coming change with the file's removal instead of a new text, for a caller that takes the file
  // away once the change landed: nothing is staged, and placing removes the file (an opening after the
  // process ended does so when the change landed). Refuses as the constructor above, before the note.
  StagedAreaFile(storecommon::SqliteDb& area, const std::string& root, const std::string& rel,
                 const std::string& element_oid, AfterChange after, AreaFolders* folders = nullptr);
  ~StagedAreaFile();
  StagedAreaFile(const StagedAreaFile&) = delete;
  StagedAreaFile& operator=(const StagedAreaFile&) = delete;

  // The change landed: the staged file takes the name (or, for a removal, the file goes) and the note goes.
  // VcsError when the rename or the removal fails (the note stays, and the next opening writes the text or
  // removes the file).
  void place();

 private:
  struct Held;
  std::unique_ptr<Held> held_;
};

// Settles the notes of writes whose process no longer runs (or is this one, between calls) and removes the
// staged files of ended processes. Called as the area is opened. True when the area held neither.
bool settle_area_writes(storecommon::SqliteDb& area, const std::string& root);

}  // namespace vcstore

#endif  // VCSTORE_COPY_AREA_WRITE_H
