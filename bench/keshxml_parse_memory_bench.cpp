// The memory a document of 14 MB of empty elements costs to parse: the rise of this process's peak resident
// size while the DOM parser and then the SAX parser read it, over the document's size (goal: at most 4),
// beside xmllint's peak resident size reading the same file, over the same size.
//
//   keshxml_parse_memory_bench [--megabytes=N]   (14 when absent)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "bench/bench_args.h"
#include "lib/keshxml/dom_parser.h"
#include "lib/keshxml/sax_parser.h"
#include "lib/pellutil/tav_exception.h"

namespace {

// A field of /proc/self/status in kB.
long status_kb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string head = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(head, 0) == 0) return std::stol(line.substr(head.size()));
  }
  return -1;
}

// Sets the peak resident size to the resident size now.
void reset_peak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

// Runs `parse` and answers the rise of the peak resident size over where it started, in bytes, and what the
// parse said.
template <class Parse>
long peak_rise(Parse parse, std::string* outcome) {
  reset_peak();
  const long before = status_kb("VmRSS");
  try {
    parse();
    *outcome = "parsed";
  } catch (const Kesh::TAVException& e) {
    *outcome = e.msg().utf8_str().std_str();
  }
  return (status_kb("VmHWM") - before) * 1024;
}

// xmllint's peak resident size reading the file, in bytes; -1 when it cannot be run.
long xmllint_peak(const std::string& path) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    execlp("xmllint", "xmllint", "--noout", "--huge", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 127) {
    return -1;
  }
  return usage.ru_maxrss * 1024;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Args args(
      argc, argv, "keshxml_parse_memory_bench",
      "peak memory of the DOM and the SAX parser over a document of empty elements, beside xmllint");
  const long megabytes = args.number("megabytes", 14, 1, 31, "size of the document in MB");
  args.done();
  std::string document = "<r>";
  document.reserve(static_cast<std::size_t>(megabytes) << 20);
  while (document.size() + 4 + 4 <= (static_cast<std::size_t>(megabytes) << 20)) document += "<e/>";
  document += "</r>";
  const double size = static_cast<double>(document.size());

  // The parsers are handed their text before the peak is reset: what rises is the parse's own cost. The SAX
  // parser goes first: memory the DOM parse leaves resident would hide its rise.
  std::string outcome;
  std::istringstream stream(document);
  const long sax = peak_rise(
      [&] {
        Kesh::SaxParser parser(stream);
        Kesh::SaxParser::Elem root = parser.root();
        while (!root.next_child().is_nil()) {
        }
      },
      &outcome);
  std::printf("SAX parser   peak rise %8.1f MB  %5.2f x the document  (%s)\n", sax / 1e6, sax / size,
              outcome.c_str());

  std::string copy = document;
  const long dom = peak_rise(
      [&] {
        Kesh::DomParser parser(std::move(copy));
        parser.root();
      },
      &outcome);
  std::printf("DOM parser   peak rise %8.1f MB  %5.2f x the document  (%s)\n", dom / 1e6, dom / size,
              outcome.c_str());
  char path[] = "/tmp/keshxml_parse_memory_bench_XXXXXX";
  const int fd = mkstemp(path);
  if (fd >= 0) {
    const bool written = write(fd, document.data(), document.size()) == static_cast<ssize_t>(document.size());
    close(fd);
    const long lint = written ? xmllint_peak(path) : -1;
    unlink(path);
    if (lint >= 0) {
      std::printf("xmllint      peak      %8.1f MB  %5.2f x the document\n", lint / 1e6, lint / size);
    }
  }
  std::printf("document %.1f MB of empty elements; goal: the DOM and SAX rise at most 4 x the document\n",
              size / 1e6);
  return dom / size <= 4 && sax / size <= 4 ? 0 : 1;
}
