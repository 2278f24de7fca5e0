// The command line of a bench: "--name=N" numbers read whole within their range, "--name=TEXT" texts and
// "--name" flags. A bench reads each of its options once, at its start, naming it with what it means; then
// done() answers --help with the usage those reads made, and refuses, naming it, an option the bench does
// not take, a flag given a value, an option without its value, or a number that is not one of its range:
// usage on standard error and status 2, before any work.
//
//   bench::Args args(argc, argv, "sha256_bench", "hashes a file with ours and with sha256sum");
//   const long rounds = args.number("rounds", 7, 1, 1000, "rounds");
//   args.done();
#ifndef BENCH_BENCH_ARGS_H
#define BENCH_BENCH_ARGS_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/envsettings/whole_number.h"

namespace bench {

class Args {
 public:
  Args(int argc, char** argv, const char* program, const char* summary)
      : program_(program), summary_(summary), taken_(static_cast<std::size_t>(argc > 0 ? argc : 0), false) {
    for (int i = 0; i < argc; ++i) argv_.push_back(argv[i]);
    if (!taken_.empty()) taken_[0] = true;
  }

  // "--name=N": a whole number from `low` to `high`; `fallback` when absent.
  long number(const char* name, long fallback, long low, long high, const char* meaning) {
    usage_ += "  --" + std::string(name) + "=N  " + meaning + " (" + range(low, high) + ", default " +
              std::to_string(fallback) + ")\n";
    return whole_number(name, find(name, true), fallback, low, high);
  }

  // "--name=TEXT"; `fallback` when absent. `choices`, when given, lists the texts it takes ("a|b").
  std::string text(const char* name, const char* fallback, const char* meaning,
                   const char* choices = nullptr) {
    usage_ += "  --" + std::string(name) + "=" + (choices != nullptr ? choices : "TEXT") + "  " + meaning +
              (*fallback != '\0' ? std::string(" (default ") + fallback + ")" : std::string()) + "\n";
    const char* value = find(name, true);
    if (value == nullptr) return fallback;
    if (choices != nullptr && !listed(value, choices))
      refuse("--" + std::string(name) + " takes " + choices + ", not \"" + value + "\"");
    return value;
  }

  // "--name": whether it was given.
  bool flag(const char* name, const char* meaning) {
    usage_ += "  --" + std::string(name) + "  " + meaning + "\n";
    return find(name, false) != nullptr;
  }

  // "--name" alone (`alone`) or "--name=N" (a whole number from `low` to `high`); `absent` when not given.
  long flag_or_number(const char* name, long absent, long alone, long low, long high, const char* meaning) {
    usage_ += "  --" + std::string(name) + "[=N]  " + meaning + " (" + range(low, high) + ", alone " +
              std::to_string(alone) + ")\n";
    const std::string whole = "--" + std::string(name);
    long value = absent;
    for (std::size_t i = 1; i < argv_.size(); ++i) {
      if (whole == argv_[i]) {
        taken_[i] = true;
        value = alone;
      } else if (std::strncmp(argv_[i], (whole + "=").c_str(), whole.size() + 1) == 0) {
        taken_[i] = true;
        value = whole_number(name, argv_[i] + whole.size() + 1, absent, low, high);
      }
    }
    return value;
  }

  // Hands arguments "--benchmark_..." on to the benchmark library, which checks them itself.
  void pass_benchmark_flags() {
    benchmark_flags_ = true;
    usage_ += "  --benchmark_...  options of the benchmark library (--benchmark_repetitions=N ...)\n";
  }

  // Ends the reading (see the top); the arguments left for the benchmark library, the program's name first.
  std::vector<char*> done() {
    std::string text;
    const int status = verdict(text);
    if (status >= 0) {
      std::fputs(text.c_str(), status == 0 ? stdout : stderr);
      std::exit(status);
    }
    std::vector<char*> rest;
    for (std::size_t i = 0; i < argv_.size(); ++i)
      if (i == 0 || !taken_[i]) rest.push_back(argv_[i]);
    return rest;
  }

  // What done() does: -1 to go on; 0 with the usage in `text` for --help; 2 with the refusal and the usage.
  int verdict(std::string& text) {
    bool help = false;
    for (std::size_t i = 1; i < argv_.size(); ++i) {
      const char* arg = argv_[i];
      if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
        help = true;
      } else if (!taken_[i] && !(benchmark_flags_ && std::strncmp(arg, "--benchmark_", 12) == 0)) {
        refuse(std::string("no option ") + arg);
      }
    }
    if (!refusal_.empty()) {
      text = std::string(program_) + ": " + refusal_ + "\n" + usage();
      return 2;
    }
    if (help) {
      text = usage();
      return 0;
    }
    return -1;
  }

 private:
  std::string usage() const {
    return std::string("usage: ") + program_ + " [options]: " + summary_ + "\n" + usage_ +
           "  --help  this text\n";
  }

  // The value of "--name=VALUE" (with_value) or the flag "--name"; the last one given wins. A flag given a
  // value, or an option given none, is refused.
  const char* find(const char* name, bool with_value) {
    const std::string whole = "--" + std::string(name);
    const char* found = nullptr;
    for (std::size_t i = 1; i < argv_.size(); ++i) {
      const char* arg = argv_[i];
      if (std::strncmp(arg, whole.c_str(), whole.size()) != 0) continue;
      const char* rest = arg + whole.size();
      if (*rest != '\0' && *rest != '=') continue;
      taken_[i] = true;
      if (with_value != (*rest == '=')) {
        refuse(with_value ? whole + " takes a value: " + whole + "=..." : whole + " takes no value");
        continue;
      }
      found = with_value ? rest + 1 : arg;
    }
    return found;
  }

  static std::string range(long low, long high) {
    return std::to_string(low) + " to " + std::to_string(high);
  }

  long whole_number(const char* name, const char* value, long fallback, long low, long high) {
    long long number = 0;
    if (value == nullptr) return fallback;
    if (!envsettings::read_whole_number(value, {low, high}, number)) {
      refuse("--" + std::string(name) + " takes a whole number from " + range(low, high) + ", not \"" +
             value + "\"");
      return fallback;
    }
    return static_cast<long>(number);
  }

  static bool listed(const char* value, const char* choices) {
    const std::string all = std::string("|") + choices + "|";
    return std::strchr(value, '|') == nullptr &&
           all.find("|" + std::string(value) + "|") != std::string::npos;
  }

  void refuse(const std::string& why) {
    if (refusal_.empty()) refusal_ = why;
  }

  const char* program_;
  const char* summary_;
  std::vector<char*> argv_;
  std::vector<bool> taken_;
  std::string usage_;
  std::string refusal_;
  bool benchmark_flags_ = false;
};

}  // namespace bench

#endif  // BENCH_BENCH_ARGS_H
