#include "platform/vcstore/base/sum_imsg_redirector.h"

#include "platform/vcstore/base/imsg.h"

#include <algorithm>
#include <vector>

// The redirectors alive in the process, innermost last.
struct RedirectorStack {
  static std::vector<SUM_ImsgRedirector*>& get() {
    static auto* stack = new std::vector<SUM_ImsgRedirector*>;
    return *stack;
  }
};

template <int Kind>
void SUM_ImsgRedirector::collect_kind(void* self, char* text) {
  auto* r = static_cast<SUM_ImsgRedirector*>(self);
  if (!text) return;
  r->text_ += text;
  if (Kind == 4 || Kind == 5) ++r->warnings_;
  if (Kind == 6 || Kind == 7) ++r->errors_;
}

// A slot this redirector does not collect: the procedure found there, with the user value it was given.
template <int Kind>
void SUM_ImsgRedirector::pass_on(void* self, char* text) {
  auto* r = static_cast<SUM_ImsgRedirector*>(self);
  r->saved_[Kind](r->saved_user_, text);
}

SUM_ImsgRedirector::SUM_ImsgRedirector() : saved_{}, saved_user_(nullptr) {
  imsg_get_redirect_procs(saved_, IMSG_KIND_COUNT, &saved_user_);
  RedirectorStack::get().push_back(this);
  install();
}

void SUM_ImsgRedirector::install() {
  const imsg_output_proc_t table[IMSG_KIND_COUNT] = {
      collect_kind<0>,
      collect_kind<1>,
      collect_kind<2>,
      collect_kind<3>,
      collect_kind<4>,
      collect_kind<5>,
      collect_kind<6>,
      collect_kind<7>,
      saved_[8] ? pass_on<8> : static_cast<imsg_output_proc_t>(nullptr),
      saved_[9] ? pass_on<9> : static_cast<imsg_output_proc_t>(nullptr),
      saved_[10] ? pass_on<10> : static_cast<imsg_output_proc_t>(nullptr)};
  imsg_set_redirect_procs(table, IMSG_KIND_COUNT, this);
}

SUM_ImsgRedirector::~SUM_ImsgRedirector() {
  std::vector<SUM_ImsgRedirector*>& stack = RedirectorStack::get();
  auto it = std::find(stack.begin(), stack.end(), this);
  if (it == stack.end()) return;
  if (it + 1 == stack.end()) {
    imsg_set_redirect_procs(saved_, IMSG_KIND_COUNT, saved_user_);
  } else {
    // A redirector made after this one is still alive: it must put back what this one found.
    SUM_ImsgRedirector* above = *(it + 1);
    std::copy(std::begin(saved_), std::end(saved_), std::begin(above->saved_));
    above->saved_user_ = saved_user_;
    if (it + 2 == stack.end()) above->install();
  }
  stack.erase(it);
}

void SUM_ImsgRedirector::clear() {
  text_.clear();
  warnings_ = 0;
  errors_ = 0;
}

int SUM_ImsgRedirector::skip() {
  std::string text;
  text.swap(text_);
  warnings_ = 0;
  errors_ = 0;
  if (text.empty()) return 0;
  // Print through the output this redirector replaced, then collect again.
  bool innermost = !RedirectorStack::get().empty() && RedirectorStack::get().back() == this;
  if (innermost) imsg_set_redirect_procs(saved_, IMSG_KIND_COUNT, saved_user_);
  imsg_print(IMSG_KIND_ERROR, "%s", IMSG_NO_CATALOGUE, text.c_str());
  if (innermost) install();
  return 0;
}
