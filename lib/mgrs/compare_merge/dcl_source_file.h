// A text source: the whole text of a file (line feeds included) in one string, with its recorded length
// (0 when unknown: the string's own length counts then).
//
// Between `reserve` and `end_append` the source is in buffer form: appends go to a buffer of the reserved
// capacity, grown when needed, which becomes the text at the end.
//
// Text sources share one process-wide code-set state, set by the text session from the line-comparison
// engine: while it converts, loading converts from the file's code set to the locale's and saving back.
#ifndef MGRS_COMPARE_MERGE_DCL_SOURCE_FILE_H
#define MGRS_COMPARE_MERGE_DCL_SOURCE_FILE_H

#include "lib/mgrs/compare_merge/dcl_source.h"

class DCL_SourceFile : public DCL_Source {
 public:
  DCL_SourceFile();
  explicit DCL_SourceFile(const char* text);
  explicit DCL_SourceFile(const std::string& text);
  explicit DCL_SourceFile(std::string&& text);
  ~DCL_SourceFile() override;

  DCL_Source* clone() const override;
  void reserve(std::size_t size) override;
  void append(const DCL_Source& other, int newline_between) override;
  void end_append() override;
  const std::string& text() const override;
  void set_text(const std::string& text) override;
  void no_op() override;
  int load(DCL_Status& status, const std::string& path, int mode, std::uint32_t size) override;
  int save(DCL_Status& status, const std::string& path, int line_end_mode) override;
  int count_lines(int* last_length) const override;
  void make_blank_lines(int count) override;
  std::size_t length() const override;
  void set_length(std::size_t length) override;
  void clear() override;
  int equals(const DCL_Source& other) const override;
  int is_text() const override;
  int ends_with_newline() const override;

  // The shared code-set state: with `converting` and two different non-zero code sets a converter is made
  // (when it cannot be, both code sets become 0); otherwise conversion is off.
  static void set_codeset_state(int converting, int file_codeset, int locale_codeset);
  static int converting();

 private:
  std::string text_;
  std::size_t length_ = 0;
  bool buffering_ = false;
  std::string buffer_;
};

#endif
