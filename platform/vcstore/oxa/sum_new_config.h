// A rebase's new configuration: the foundation a development stream is to rest on, checked against the
// stream before the rebase starts. validate_config_change reports each component whose baseline changes to
// the config-change callback and each of the stream's activities to the change-set check callback.
#ifndef VCSTORE_SUM_NEW_CONFIG_H
#define VCSTORE_SUM_NEW_CONFIG_H

#include "platform/vcstore/oxa/sum_oxa.h"

#include <string>
#include <vector>

// One proposed change: a component's baseline replaced by another.
class SUM_ProposedChange {
 public:
  SUM_ProposedChange(const std::string& text, bool forward) : flag(1), text_(text), forward_(forward) {}
  virtual ~SUM_ProposedChange() = default;
  virtual SUM_String text() const { return SUM_String(text_.c_str()); }
  // Yes when the new baseline follows the current one (it descends from it on its component).
  virtual bool test() const { return forward_; }
  int flag;  // set for the changes a preview reports: every change here

 private:
  std::string text_;
  bool forward_;
};

struct SUM_ConfigChangeEvent {
  const SUM_ProposedChange* change;
  void* user_data;
};
// Check state 1: versions of the change set are missing from the repository's history (still checked out).
struct SUM_CheckCsetsEvent {
  const SUM_Activity* change_set;
  int state;
  void* user_data;
};
class ConfigChangeCB {
 public:
  typedef int (*change_proc_t)(const SUM_ConfigChangeEvent& event);
  typedef int (*csets_proc_t)(const SUM_CheckCsetsEvent& event);
  ConfigChangeCB(change_proc_t change = nullptr, csets_proc_t csets = nullptr, void* data = nullptr)
      : change(change), csets(csets), data(data) {}
  change_proc_t change;
  csets_proc_t csets;
  void* data;
};
struct SUM_NewConfigCBs {
  ConfigChangeCB config_change;
};

class SUM_Foundation {
 public:
  // One baseline per component: 1072 for an empty list or two baselines of one component.
  static int construct_from_baselines(const SUM_BaselineList& baselines, SUM_Foundation& out);
  const SUM_BaselineList& baselines() const { return baselines_; }
  // 1001 when a baseline depends on another baseline of a component the foundation gives otherwise.
  int diagnose_conflicts() const;

  // ---- What streams offer of a foundation (SUM_Stream::rec_foundation, SUM_Stream::foundation;
  // sum_oxa_baselines.cpp)
  // The baselines as given, and those with every baseline they depend on (each once): 0.
  int explicit_baselines(SUM_BaselineList& out) const;
  int closure(SUM_BaselineList& out) const;

 private:
  friend class SUM_Stream;
  SUM_BaselineList baselines_;
};

class SUM_NewConfig {
 public:
  // The new configuration of the stream on the foundation, the callbacks run for it; NULL when the stream
  // or foundation cannot be read. The caller owns the result.
  static SUM_NewConfig* validate_config_change(const SUM_Stream& stream, const SUM_Foundation& foundation,
                                               const SUM_NewConfigCBs& callbacks);
  // 0 for a valid configuration: every baseline is of a component of the stream's project.
  int is_valid(int& valid) const;
  // Whether the foundation differs from the stream's current one.
  int is_different(int& different) const;
  const SUM_Stream& stream() const { return stream_; }
  const SUM_Foundation& foundation() const { return foundation_; }

 private:
  SUM_Stream stream_;
  SUM_Foundation foundation_;
};

// The stream a development stream rebases from: its parent stream (1002 for an integration stream).
int sum_rebase_stream(const SUM_Stream& stream, SUM_Stream& out);
// The recommended foundation a stream offers: its recommended baselines (1002 when it has none).
int sum_rec_foundation(const SUM_Stream& from, SUM_Foundation& out);

#endif  // VCSTORE_SUM_NEW_CONFIG_H
