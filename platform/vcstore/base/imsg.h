// imsg: the message layer of the version-control libraries. Messages are printf-style texts of catalogues,
// addressed by a 0-based index, printed with a kind that names one of 11 output slots:
//   0-3 plain, 4-5 warning, 6-7 error (7 a follow-up line), 8-9 trace echo, 10 a slot of its own.
// A process-wide table of 11 output procedures (imsg_set_redirect_procs) takes each printed message of its
// slot; a message whose slot holds no procedure goes to the output set by imsg_redirect_output, else to
// standard error. Nothing is ever written to standard output, and no message-id prefix is added.
// Index -1 stands for "no catalogue": the catalogue argument is then a printf format of the caller.
//
// Texts may carry style sequences (two bytes 0x01, a digit and a letter, as "\001\0011B" for bold on and
// "\001\0010B" for bold off); output procedures receive them as printed, standard error receives them
// stripped.
#ifndef VCSTORE_IMSG_H
#define VCSTORE_IMSG_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A message catalogue, static data of the library that owns it. Code passes a catalogue by the address of
// its record; the ids are carried but never used for look-up. A NULL text stands for an index the
// catalogue does not fill.
typedef struct imsg_catalogue_s {
  const char* library;       // library name under which the catalogue is registered
  const char* catalogue;     // catalogue name
  uint16_t facility;         // facility number
  uint16_t count;            // number of texts
  const char* const* texts;  // `count` printf-style texts
  const uint16_t* ids;       // `count` message numbers, ascending
} imsg_catalogue_t;

enum {
  IMSG_KIND_PLAIN = 0,
  IMSG_KIND_WARNING = 4,
  IMSG_KIND_ERROR = 6,
  IMSG_KIND_ERROR_MORE = 7,
  IMSG_KIND_TRACE = 8,
  IMSG_KIND_COUNT = 11,
  IMSG_PROMPT_COUNT = 6
};

// The index that makes the catalogue argument a plain format.
#define IMSG_NO_CATALOGUE (-1)

// An output procedure: the user value given with the table and the message text, which it may change in
// place.
typedef void (*imsg_output_proc_t)(void* user, char* text);
// A prompt procedure: the user value, the question, a buffer for the answer and its size. Answers 0 when the
// question was answered, non-zero when it was not (the caller then takes its default or gives up).
typedef int (*imsg_prompt_proc_t)(void* user, const char* question, char* answer, size_t answer_size);
// The output of imsg_redirect_output: receives each unredirected message (NULL stands for an empty one).
typedef void (*imsg_output_callback_t)(const char* text);

// Formats text `index` of `catalogue` (or the format when index is -1) into `buf` of `size` bytes, always
// zero-terminated when size > 0 and never past it. Answers the length the whole text has (so a result of
// `size` or more means it was cut), or a negative value when the text cannot be loaded.
int imsg_vsprintf(char* buf, size_t size, const void* catalogue, int index, va_list args);
int imsg_sprintf(char* buf, size_t size, const void* catalogue, int index, ...);

// Prints a message of that kind (see above). Answers 0, or -1 when the text cannot be loaded (a line saying
// so is printed in its place) or the kind is outside 0-10 (nothing printed).
int imsg_print(int kind, const void* catalogue, int index, ...);
int imsg_vprint(int kind, const void* catalogue, int index, va_list args);
// Prints a message of a catalogue shared between libraries (the libraries' own) on behalf of the library
// `user_name`; printed as imsg_print prints it.
int imsg_print_shared(int kind, const char* user_name, const void* catalogue, int index, ...);

// The table of output procedures: `count` (at most 11) slots from slot 0, and the user value they receive.
// A NULL slot sends its messages to the unredirected output. Slots beyond `count` are cleared.
void imsg_set_redirect_procs(const imsg_output_proc_t* procs, int count, void* user);
// Copies the first `count` slots and the user value (when `user` is not NULL).
void imsg_get_redirect_procs(imsg_output_proc_t* procs, int count, void** user);
// The output procedure that drops its message.
void imsg_append_proc_suppress(void* user, char* text);
// Sends unredirected messages to `callback` (NULL restores standard error). The first, second and fourth
// arguments are reserved and must be 0.
void imsg_redirect_output(int reserved1, int reserved2, imsg_output_callback_t callback, int reserved4);

// The six prompt procedures and their user value; NULL makes every prompt go unanswered.
void imsg_use_prompt_procs(const imsg_prompt_proc_t* procs, void* user);
// Asks prompt `which` (0-5); answers as the procedure does, 1 when there is none.
int imsg_prompt(int which, const char* question, char* answer, size_t answer_size);

// Removes every style sequence and every other byte 0x01 from `src` into `dest` (which may be `src`).
char* imsg_strip_style_chars(char* dest, const char* src);

// The application name the libraries' messages belong to. Kept for the process; no message shows it, as no
// message carries an id prefix.
void imsg_set_app_name(const char* name);

// Tracing: the traced subsystems (names separated by commas, semicolons or blanks, compared without case;
// "*" or "all" for every subsystem) and the verbosity. A subsystem is traced at a level when the verbosity
// is at least that level and the subsystem is listed.
void imsg_set_trace_subsys(const char* subsystems);
void imsg_set_trace_verbosity(int level);
int imsg_get_desired_verbosity(void);
int imsg_should_trace(const char* subsystem, int level);

// A message log scope of the calling thread, named after the catalogue of the code that opens it; scopes
// nest. imsg_end_log closes the innermost one and answers how many error messages (kinds 6 and 7) the thread
// printed while it was open, or -1 when none was open.
int imsg_start_log(const char* name, int flags);
int imsg_end_log(void);

#ifdef __cplusplus
}
#endif

#endif
