// Mutations of call arguments for the servers' fuzz drivers: a seeded generator that takes well-formed
// argument bytes (the part of a call after its verifier) and damages them the way a broken or hostile client
// would: flipped bits, XDR words replaced by boundary values (lengths and counts of 0, -1, 2^31 - 1, a little
// more than what follows), bytes inserted, dropped, repeated or cut off at the end. The same seed gives the
// same mutations, so a failing call can be replayed.
//
//   wire::WireMutator mutator(seed);
//   std::string arguments = mutator.mutate(seed_arguments);   // 1 to 4 mutations
#ifndef TAVRPCSVC_WIRE_MUTATOR_H
#define TAVRPCSVC_WIRE_MUTATOR_H

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace wire {

class WireMutator {
 public:
  explicit WireMutator(uint64_t seed) : random_(seed) {}

  // A number in [0, n).
  size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(random_() % n); }
  bool one_in(size_t n) { return below(n) == 0; }

  // One of `seeds`, mutated.
  std::string mutate_one_of(const std::vector<std::string>& seeds) {
    return mutate(seeds[below(seeds.size())]);
  }

  std::string mutate(std::string bytes) {
    const size_t rounds = 1 + below(4);
    for (size_t i = 0; i < rounds; ++i) mutate_once(bytes);
    return bytes;
  }

 private:
  // XDR words a decoder is most likely to mishandle, as lengths, counts or sizes.
  uint32_t boundary_word(size_t room) {
    const uint32_t words[] = {0u,         1u,          2u,          3u,          4u,         0x7fu,
                              0x80u,      0xffu,       0x100u,      0x3ffu,      0x400u,     0x401u,
                              0xffffu,    0x10000u,    0xfffffu,    0x100000u,   0x100001u,  0x1000000u,
                              0x1000001u, 0x7fffffffu, 0x80000000u, 0xfffffffeu, 0xffffffffu};
    const size_t n = sizeof words / sizeof words[0];
    const size_t pick = below(n + 2);
    if (pick < n) return words[pick];
    // Just past, or just short of, the bytes that follow.
    return static_cast<uint32_t>(pick == n ? room + 1 + below(8) : (room > 4 ? room - below(4) : room));
  }

  void mutate_once(std::string& bytes) {
    switch (below(bytes.empty() ? 1 : 8)) {
      case 0: {  // bytes inserted
        const size_t at = below(bytes.size() + 1);
        std::string extra(1 + below(16), '\0');
        for (char& c : extra) c = static_cast<char>(below(256));
        bytes.insert(at, extra);
        break;
      }
      case 1:  // one bit
        bytes[below(bytes.size())] ^= static_cast<char>(1u << below(8));
        break;
      case 2:  // one byte to a boundary value
        bytes[below(bytes.size())] = static_cast<char>("\x00\x01\x7f\x80\xff"[below(5)]);
        break;
      case 3:
      case 4: {  // an aligned word to a boundary value
        if (bytes.size() < 4) break;
        const size_t at = below(bytes.size() / 4) * 4;
        const uint32_t w = boundary_word(bytes.size() - at - 4);
        for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>(w >> (24 - 8 * k));
        break;
      }
      case 5: {  // a run dropped
        const size_t at = below(bytes.size());
        bytes.erase(at, 1 + below(bytes.size() - at < 64 ? bytes.size() - at : 64));
        break;
      }
      case 6: {  // a run repeated
        const size_t at = below(bytes.size());
        const std::string run = bytes.substr(at, 1 + below(64));
        bytes.insert(at,
                     run.size() > 0 && one_in(4) ? std::string(run.size() * (1 + below(64)), run[0]) : run);
        break;
      }
      default:  // cut off at the end
        bytes.resize(below(bytes.size()));
        break;
    }
  }

  std::mt19937_64 random_;
};

}  // namespace wire

#endif  // TAVRPCSVC_WIRE_MUTATOR_H
