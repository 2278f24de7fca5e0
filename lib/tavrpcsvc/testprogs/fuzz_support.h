// What the servers' fuzz drivers share: the seed of a run, the sanitizer settings of the server under fuzz,
// the check of a call's arguments against the server's own procedure table, mutations that still decode, and
// the bound on the growth of the server's descriptors and memory.
#ifndef TAVRPCSVC_FUZZ_SUPPORT_H
#define TAVRPCSVC_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <vector>

#include "lib/tavrpcsvc/testprogs/process_resources.h"
#include "lib/tavrpcsvc/xdr/xdr.h"
#include "lib/tavrpcsvc/xdr/xdr_mem.h"

namespace fuzz {

// The seed of a run: FUZZ_SEED when it is set to a number, else `fallback`. A test runs with a fixed seed;
// FUZZ_SEED=<seed> replays another run.
inline uint64_t seed_from_environment(uint64_t fallback) {
  const char* set = std::getenv("FUZZ_SEED");
  if (set == nullptr || *set == '\0') return fallback;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(set, &end, 10);
  return *end == '\0' ? value : fallback;
}

// The ASAN_OPTIONS entry of the server under fuzz: the caller's options, then a quarantine of freed memory of
// 16 MiB. The sanitizer keeps freed blocks out of use until its quarantine (256 MiB by default, per process,
// and more in each thread's cache) is full, so a sanitized server's resident memory climbs by that much
// with nothing leaked, long after the warm-up; with 16 MiB the quarantine fills within the warm-up and the
// growth bound below measures the server's own memory. Use-after-free is still caught for the blocks freed
// last, and leaks are reported at the server's exit. Later options win, so the entry's own come last.
inline std::string server_asan_options() {
  const char* set = std::getenv("ASAN_OPTIONS");
  std::string options = set != nullptr ? set : "";
  if (!options.empty()) options += ':';
  return "ASAN_OPTIONS=" + options + "quarantine_size_mb=16:thread_local_quarantine_size_kb=256";
}

// Whether the server grew past its bound from `early` (sampled after a warm-up of a quarter of the calls) to
// `late` (at the end, once the connections closed): more than 16 descriptors more, or resident memory grown
// by more than half again and 64 MiB.
inline bool grew(const Resources& early, const Resources& late) {
  return early.descriptors >= 0 && late.descriptors >= 0 &&
         (late.descriptors > early.descriptors + 16 ||
          late.resident_kib > early.resident_kib + early.resident_kib / 2 + 64 * 1024);
}

// The bytes a row of a procedure table decodes from `arguments` with its own argument factory and decoder,
// as the server's dispatcher decodes a call; -1 when the decoder refuses them. A row without arguments reads
// none.
template <class Row>
long decoded_length(const Row& row, const std::string& arguments) {
  if (row.args_size == 0 || row.factory == nullptr || row.decoder == nullptr) return 0;
  std::vector<std::max_align_t> storage(row.args_size / sizeof(std::max_align_t) + 1);
  auto* object = row.factory(storage.data());
  std::vector<char> bytes(arguments.begin(), arguments.end());
  bytes.push_back('\0');
  XDR xdrs;
  xdrmem_create(&xdrs, bytes.data(), static_cast<unsigned>(arguments.size()), XDR_DECODE);
  long used = -1;
  try {
    if (row.decoder(&xdrs, object)) used = static_cast<long>(XDR_GETPOS(&xdrs));
  } catch (...) {
  }
  using Object = std::remove_pointer_t<decltype(object)>;
  object->~Object();
  return used;
}

// A mutation of the arguments, from `mutate` (called again for each try), that `decodes` takes, in at most
// `tries` tries; else the last one tried. Mutations that a decoder refuses only knock at the door: these
// reach the handlers with damaged values.
template <class Mutate, class Decodes>
std::string decodable_mutation(Mutate mutate, Decodes decodes, int tries) {
  std::string arguments = mutate();
  for (int i = 1; i < tries && !decodes(arguments); ++i) arguments = mutate();
  return arguments;
}

}  // namespace fuzz

#endif  // TAVRPCSVC_FUZZ_SUPPORT_H
