// A directory source: the entries of one directory version as owned `DCL_DirItem` copies, read from and
// written to ddiff listings. Its "lines" are its items.
#ifndef MGRS_COMPARE_MERGE_DCL_SOURCE_DIR_H
#define MGRS_COMPARE_MERGE_DCL_SOURCE_DIR_H

#include <memory>
#include <vector>

#include "lib/mgrs/compare_merge/dcl_dir_item.h"
#include "lib/mgrs/compare_merge/dcl_source.h"

struct ddiff_entry;

class DCL_SourceDir : public DCL_Source {
 public:
  DCL_SourceDir();
  ~DCL_SourceDir() override;

  DCL_Source* clone() const override;
  void append(const DCL_Source& other, int newline_between) override;
  const std::string& text() const override;
  // All items go; one item named `text`, kind 3, takes their place.
  void set_text(const std::string& text) override;
  void no_op() override;
  int load(DCL_Status& status, const std::string& path, int mode, std::uint32_t size) override;
  // Writes a listing whose header text is the path; kind 3 is written as 2.
  int save(DCL_Status& status, const std::string& path, int line_end_mode) override;
  int count_lines(int* last_length) const override;
  void make_blank_lines(int count) override;
  void clear() override;
  int equals(const DCL_Source& other) const override;
  int is_text() const override;
  int ends_with_newline() const override;
  void restore_names() override;

  void append_item(const DCL_DirItem& item);
  void insert_item(int index, const DCL_DirItem& item);
  // Copies the item at `index`; an index outside the items throws std::invalid_argument.
  void get_item(int index, DCL_DirItem* item) const;
  int item_count() const { return static_cast<int>(items_.size()); }
  // An item read from a listing entry.
  static DCL_DirItem item_from_entry(const ddiff_entry& entry);

  std::string name;

 private:
  std::string text_;
  std::vector<std::unique_ptr<DCL_DirItem>> items_;
};

#endif
