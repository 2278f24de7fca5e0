// Sha256 against the published test vectors and against sha256sum, fed whole and in pieces.
#include "applets/webcm/wqweb/lib/rpcs/copyarea/sha256.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::string hash_of(const std::string& bytes) {
  Sha256 hash;
  hash.update(bytes.data(), bytes.size());
  Sha256::Digest digest;
  hash.finish(digest);
  return digest.to_hex();
}

// Each pair of digits becomes one byte, so "61ff" gives 0x61 and 0xff. A last odd digit is
// dropped; in the CAVP test the length check would then report it.
std::string from_hex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

// The short- and long-message files of the NIST CAVP SHA-256 tests (the package
// python3-cryptography-vectors, which scripts/deps.sh installs): every message is hashed in one piece.
TEST(Sha256, MatchesEveryCavpMessage) {
  const std::string folder = "/usr/lib/python3/dist-packages/cryptography_vectors/hashes/SHA2/";
  for (const char* name : {"SHA256ShortMsg.rsp", "SHA256LongMsg.rsp"}) {
    SCOPED_TRACE(name);
    std::ifstream in(folder + name);
    ASSERT_TRUE(in) << folder << name << " is missing: run scripts/deps.sh";
    int cases = 0;
    // Negative until the first "Len" line, so a message that comes before any length fails the
    // check below.
    long bits = -1;
    std::string message;
    for (std::string line; std::getline(in, line);) {
      // getline removes the "\n" alone; a "\r" left at the end of an "MD" line would make its
      // digest differ.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("Len = ", 0) == 0) {
        bits = std::stol(line.substr(6));
      } else if (line.rfind("Msg = ", 0) == 0) {
        // The CAVP files write the empty message as "00", which from_hex would turn into one zero
        // byte, so the length decides.
        message = bits == 0 ? std::string() : from_hex(line.substr(6));
        ASSERT_EQ(static_cast<long>(message.size()) * 8, bits) << line.substr(0, 40);
      } else if (line.rfind("MD = ", 0) == 0) {
        EXPECT_EQ(hash_of(message), line.substr(5)) << "Len = " << bits;
        ++cases;
      }
    }
    // Without this a file that opens but has no recognised lines would pass with nothing compared.
    EXPECT_GE(cases, 64);
  }
}

std::string sha256sum_of(const std::string& bytes) {
  char path[] = "/tmp/sha256_test_XXXXXX";
  const int fd = mkstemp(path);
  // This text and "not written" cannot equal a digest of 64 hex digits, so the comparison fails
  // and shows the reason.
  if (fd < 0) return "no temporary file";
  const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  std::string out;
  if (FILE* pipe = popen((std::string("sha256sum ") + path).c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
  }
  unlink(path);
  // sha256sum prints the digest, then a space and the file name; the cut keeps the digest.
  return written ? out.substr(0, out.find(' ')) : "not written";
}

// Around the block and padding edges (55 bytes leave room for the length in one block, 56 do not), and a
// large message; the bytes are random.
TEST(Sha256, EqualsSha256sumAroundTheBlockEdges) {
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(57);
  // 119 and 120 are the same edge one block later: 119 + 1 + 8 = 128 bytes fill two blocks, 120
  // need a third.
  for (size_t length : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 1u << 20}) {
    SCOPED_TRACE(length);
    std::string bytes(length, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    EXPECT_EQ(hash_of(bytes), sha256sum_of(bytes));
  }
}

TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
  std::string bytes(130, '\0');
  // The 130 values are all different modulo 256, so a lost, repeated or swapped byte changes the
  // input.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  const std::string whole = hash_of(bytes);
  // Both ends are included, so one of the two updates is empty at 0 and at 130.
  for (size_t split = 0; split <= bytes.size(); ++split) {
    Sha256 hash;
    hash.update(bytes.data(), split);
    hash.update(bytes.data() + split, bytes.size() - split);
    Sha256::Digest digest;
    hash.finish(digest);
    EXPECT_EQ(digest.to_hex(), whole) << "split at " << split;
  }
  // Byte by byte too.
  Sha256 hash;
  for (char c : bytes) hash.update(&c, 1);
  Sha256::Digest digest;
  hash.finish(digest);
  EXPECT_EQ(digest.to_hex(), whole);
}

TEST(Sha256, FinishPadsOnce) {
  Sha256 hash;
  hash.update("abc", 3);
  Sha256::Digest first;
  Sha256::Digest second;
  hash.finish(first);
  // If these bytes counted, or the padding were added again, the second digest would no longer be
  // that of "abc".
  hash.update("more", 4);
  hash.finish(second);
  EXPECT_TRUE(first == second);
  EXPECT_EQ(second.to_hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, HexKeepsEightDigitsAWord) {
  Sha256::Digest digest;
  // Seven small words need leading zeros and the last fills all eight digits, in lower case.
  for (uint32_t i = 0; i < 8; ++i) digest.h[i] = i == 7 ? 0xabcdef01u : i;
  EXPECT_EQ(digest.to_hex(),
            "00000000"
            "00000001"
            "00000002"
            "00000003"
            "00000004"
            "00000005"
            "00000006"
            "abcdef01");
}

}  // namespace
