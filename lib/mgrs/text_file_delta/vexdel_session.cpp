// The session's life: opening the files, code-set set-up, the comparison's order of stages, and closing.
#include "lib/mgrs/text_file_delta/vexdel_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "lib/mgrs/text_file_delta/vexdel_catalogue.h"
#include "lib/mgrs/text_file_delta/vexdel_session_internal.h"
#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/pfm.h"

namespace {

const char* codeset_name(int codeset) {
  switch (codeset) {
    case CODESET_ASCII: return "ASCII";
    case CODESET_EUC_JP: return "EUCJP";
    case CODESET_SHIFT_JIS: return "SJIS";
    default: return "Unknown";
  }
}

// Conversion is switched on only when WQ_LANG_CODESET is set and the native character set is a Japanese
// one other than the files' own.
void set_up_codesets(vexdel_session* s) {
  // Without the variable the session is left as it was, so lines are compared and returned
  // unconverted.
  const char* wanted = std::getenv("WQ_LANG_CODESET");
  if (wanted == nullptr) return;
  s->locale_codeset = codeset_locale();
  // Only the exact values EUC and SJIS name a code set. Any other value gives 0, which leaves the
  // set to be detected from the lines while vexdel_index_middle reads them.
  s->file_codeset = std::strcmp(wanted, "EUC") == 0    ? CODESET_EUC_JP
                    : std::strcmp(wanted, "SJIS") == 0 ? CODESET_SHIFT_JIS
                                                       : 0;
  if (s->locale_codeset == CODESET_ASCII || s->locale_codeset == CODESET_UNKNOWN) {
    s->locale_codeset = s->file_codeset = 0;
    imsg_print(IMSG_KIND_WARNING, &vexdel_catalogue, VEXDEL_MSG_LOCALE_UNKNOWN);
    return;
  }
  if (s->file_codeset == s->locale_codeset) {
    // The message must come before the reset below, which clears the code set it names.
    imsg_print(IMSG_KIND_WARNING, &vexdel_catalogue, VEXDEL_MSG_SAME_CODESET, codeset_name(s->file_codeset));
    s->locale_codeset = s->file_codeset = 0;
    return;
  }
  codeset_converter* converter = codeset_converter_create();
  char* buffer = static_cast<char*>(std::malloc(vexdel_conversion_buffer));
  // Both resources are requested before either is checked, so this branch releases whichever one
  // was obtained. The function returns nothing, so opening goes on without conversion.
  if (converter == nullptr || !codeset_converter_ready(converter, CODESET_EUC_JP) || buffer == nullptr) {
    codeset_converter_free(converter);
    std::free(buffer);
    imsg_print(IMSG_KIND_ERROR, &vexdel_catalogue, VEXDEL_MSG_NO_CONVERTER);
    return;
  }
  // From here the session owns both: release frees the converter, and the buffer goes with its
  // smart pointer.
  s->converter = converter;
  s->conversion_buffer.reset(buffer);
  s->conversion_size = vexdel_conversion_buffer;
  s->converting = 1;
}

bool open_file(vexdel_session* s, const char* name, vexdel_file& f) {
  fileutl_stat_t st;
  if (fileutl_stat(name, 1, &st) != 0) {
    imsg_print(IMSG_KIND_ERROR, &vexdel_catalogue, VEXDEL_MSG_CANNOT_ACCESS, name, std::strerror(errno));
    return false;
  }
  // Checked before the open because opening a FIFO for reading can block. The size stored below
  // also has to be a real byte length: vexdel_index_middle subtracts head and tail from it to find
  // how much to read.
  if (st.type != FILEUTL_TYPE_REGULAR) {
    imsg_print(IMSG_KIND_ERROR, &vexdel_catalogue, VEXDEL_MSG_NOT_TEXT_FILE, name);
    return false;
  }
  f.fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (f.fd < 0) {
    imsg_print(IMSG_KIND_ERROR, &vexdel_catalogue, VEXDEL_MSG_CANNOT_OPEN, name, std::strerror(errno));
    return false;
  }
  f.reader = VexdelForwardReader(f.fd);
  f.size = st.size;
  f.name = name;
  f.operation_kind = s->operation_kind;
  f.line_index.reserve(1024);
  f.checkpoints.reserve(1024);
  return true;
}

// The log scope opened at open is ended by compare; a session that fails or is closed before comparing ends
// it here, so scopes never pile up on the thread.
void end_log(vexdel_session* s) {
  // The flag makes a second call harmless: compare ends the scope, and release calls this again at
  // close.
  if (s->log_open) imsg_end_log();
  s->log_open = false;
}

void release(vexdel_session* s) {
  end_log(s);
  pfm_inhibit();
  for (vexdel_file& f : s->files) {
    // After a failed open some descriptors are negative, and those are skipped.
    if (f.fd >= 0) ::close(f.fd);
    f.fd = -1;
  }
  codeset_converter_free(s->converter);
  delete s;
  pfm_enable();
}

void report_no_memory() {
  // ENOMEM is given directly because std::bad_alloc need not set errno.
  imsg_print(IMSG_KIND_ERROR, &vexdel_catalogue, VEXDEL_MSG_NO_MEMORY, std::strerror(ENOMEM));
}

int compare_stages(vexdel_session* s, int* identical) {
  // The order matters: the middle is what remains once the head and tail lengths are known, so
  // both are measured before any indexing. Identical files end here, with no tail, index or links
  // built.
  if (vexdel_common_head(s, identical) != 0) return 1;
  if (*identical) return 0;
  if (vexdel_common_tail(s) != 0) return 1;
  // Every file, base included, is indexed before any linking, since the linker asks the table
  // whether a base line occurs in the contributor and the reverse.
  for (int i = 0; i < s->file_count; ++i) {
    if (vexdel_index_middle(s, i) != 0) return 1;
  }
  for (int j = 1; j < s->file_count; ++j) {
    if (vexdel_link(s, j) != 0) return 1;
  }
  // The walk needs the links alone: the line table and the line indexes go before it makes its blocks.
  s->table.reset();
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  for (vexdel_file& f : s->files) std::vector<std::uint32_t>().swap(f.line_index);
  return 0;
}

}  // namespace

int vexdel_session_open(int file_count, const char* const* file_names, vexdel_session** session) {
  *session = nullptr;
  // Every per-file table has 32 places: a larger count is refused before any of them is touched.
  if (file_count < 0 || file_count > vexdel_max_files || (file_count > 0 && file_names == nullptr)) return 1;
  vexdel_session* s = new (std::nothrow) vexdel_session;
  if (s == nullptr) return 1;
  imsg_start_log(vexdel_catalogue_name, 1);
  s->log_open = true;
  try {
    // One key serves the whole session, because keyed hashes of equal lines match only under the
    // same key.
    s->key = vexdel_hash_key_draw();
    s->file_count = file_count;
    set_up_codesets(s);
    s->files.resize(static_cast<std::size_t>(file_count));
    bool opened = true;
    // Stops at the first null name or file that cannot be opened; release then closes those
    // already open.
    for (int i = 0; i < file_count && opened; ++i) {
      opened = file_names[i] != nullptr && open_file(s, file_names[i], s->files[i]);
    }
    if (!opened) {
      release(s);
      return 1;
    }
    // The file count fixes the record length: with 3 files an entry takes 5 + 3 = 8 words.
    s->table.reset(new VexdelLineTable(file_count));
  } catch (const std::bad_alloc&) {
    report_no_memory();
    release(s);
    return 1;
  }
  *session = s;
  return 0;
}

void vexdel_session_set_file_label(vexdel_session* s, int index, const char* label) {
  if (s == nullptr || label == nullptr || index < 0 || index >= static_cast<int>(s->files.size())) return;
  s->files[static_cast<std::size_t>(index)].name = label;
}

void vexdel_session_set_operation(vexdel_session* s, int kind, const char* name) {
  s->operation_kind = kind;
  // Kept apart from the text so that a null name can be told from an empty one.
  s->has_operation_name = name != nullptr;
  s->operation_name = name != nullptr ? name : "";
  for (vexdel_file& f : s->files) {
    f.operation_kind = kind;
    f.has_operation_name = s->has_operation_name;
    f.operation_name = s->operation_name;
  }
  // Check-in stores the text as it is.
  if (s->converting && name != nullptr && std::strcmp(name, "create_version") == 0) s->converting = 0;
}

int vexdel_session_ignore_white_space(vexdel_session* s) {
  s->ignore_white_space = 1;
  return 0;
}

int vexdel_session_compare(vexdel_session* s, int* identical) {
  *identical = 0;
  // The flag is set before any work, so even a failed comparison cannot be tried again on the same
  // session.
  if (s->compare_started) return 1;
  s->compare_started = true;
  int result = 1;
  if (s->file_count < 2) {
    imsg_print(IMSG_KIND_ERROR, &vexdel_catalogue, VEXDEL_MSG_TOO_FEW_FILES);
  } else {
    try {
      result = compare_stages(s, identical);
    } catch (const std::bad_alloc&) {
      report_no_memory();
      result = 1;
    }
    // If detection found no code set there is nothing to convert from, so conversion goes off
    // before lines are fetched.
    if (s->converting && s->file_codeset == 0) s->converting = 0;
    s->compared = result == 0;
  }
  end_log(s);
  return result;
}

int vexdel_session_codeset_state(vexdel_session* s, int* file_codeset, int* locale_codeset) {
  *file_codeset = s->file_codeset;
  *locale_codeset = s->locale_codeset;
  // This is the conversion state, not a success code. Before comparing, a file code set of 0 can
  // mean that detection is still to come.
  return s->converting;
}

int vexdel_session_edge_bytes(vexdel_session* s, int file, std::uint32_t* head_bytes,
                              std::uint32_t* tail_bytes) {
  if (s == nullptr || file < 0 || file >= s->file_count) return 1;
  std::int64_t head = s->head_bytes[file], tail = s->tail_bytes[file];
  // A length of 4294967296 or more is refused rather than cut to 32 bits, and neither output is
  // written.
  if (head > UINT32_MAX || tail > UINT32_MAX) return 1;
  *head_bytes = static_cast<std::uint32_t>(head);
  *tail_bytes = static_cast<std::uint32_t>(tail);
  return 0;
}

int vexdel_session_close(vexdel_session* s) {
  if (s != nullptr) release(s);
  return 0;
}
