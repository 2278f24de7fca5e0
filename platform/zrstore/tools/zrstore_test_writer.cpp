// zrstore_test_writer: one of several processes writing to one installation at once, for the store's test
// of writers in separate processes (store/concurrent_writers_test.cpp).
//
//   zrstore_test_writer HOME WRITER SEED
//
// Logs on to DEFCT of the sample installation in HOME as alice and, round after round drawn from SEED and
// WRITER, edits the shared records DEFCT00000010 and DEFCT00000011 (their Description gains the round's
// token), submits new Defects and names new Projects from a small shared set, until its standard input
// ends (or a bound of rounds is reached). It tells every answer it got on standard output, one line each,
// once the store has given it:
//   edit DBID TOKEN    an edit stored     new DBID TOKEN   a new Defect stored (its Headline is TOKEN)
//   project NAME       a Project stored   conflict DBID    an edit refused as stale
//   taken NAME         a Project refused, its name taken
// Any other failure goes to standard error and ends the program with 2.

#include "platform/storecommon/store_text.h"
#include "platform/zrstore/zr_object_model.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

namespace {

const int kSharedRecords[] = {10, 11};
constexpr int kSharedProjectNames = 6;
// A bound on the rounds, should the test never end the input.
constexpr int kMaxRounds = 1000;

std::string utf8(const std::u16string& text) { return zrstore::to_utf8(text); }

// Whether the test asked the writer to stop: its standard input ended.
bool asked_to_stop() {
  pollfd in{STDIN_FILENO, POLLIN, 0};
  if (::poll(&in, 1, 0) <= 0) return false;
  char byte;
  return ::read(STDIN_FILENO, &byte, 1) <= 0;
}

void tell(const std::string& line) { std::cout << line << std::endl; }

// The refusal's text when the failure is the commit refusal, else rethrows.
std::u16string commit_refusal(const PaMsgException& e) {
  const PaMessage* first = e.GetExcpMsg().First();
  if (first == nullptr || first->GetID() != zr_msg::kCommitRefused) throw e;
  return first->GetText();
}

class Writer {
 public:
  Writer(AdSessionPtr session, int writer, unsigned long long seed)
      : session_(std::move(session)),
        writer_(writer),
        random_(seed * 1000003ULL + static_cast<unsigned>(writer)) {
    defect_ = LookupEntityDefOrFamily(session_, u"Defect");
    project_ = LookupEntityDefOrFamily(session_, u"Project");
    modify_ = defect_->LookupActionDef(u"Modify");
  }

  void round(int number) {
    const std::string token = "w" + std::to_string(writer_) + "r" + std::to_string(number);
    switch (random_() % 3) {
      case 0: {
        // The record is read, then another commit runs before its edit: a wide window for the other writer.
        AdEntityPtr record = shared_record();
        submit(token + "n");
        edit(record, token);
        break;
      }
      case 1: name_project(); break;
      default: edit(shared_record(), token); break;
    }
  }

 private:
  AdEntityPtr shared_record() {
    const int dbid = kSharedRecords[random_() % (sizeof kSharedRecords / sizeof kSharedRecords[0])];
    return GetEntityById(session_, defect_, dbid);
  }

  void edit(const AdEntityPtr& record, const std::string& token) {
    EditEntity(session_, record, modify_);
    const std::u16string before = record->GetFieldValue(u"Description")->GetValue();
    const std::u16string refused =
        record->SetFieldValue(u"Description", before + u" " + zrstore::from_utf8(token), 1);
    if (!refused.empty()) throw std::runtime_error("Description refused: " + utf8(refused));
    try {
      record->Commit();
      tell("edit " + std::to_string(record->GetDbId()) + " " + token);
    } catch (const PaMsgException& e) {
      const std::u16string text = commit_refusal(e);
      if (text.find(u" was changed or deleted since it was read") == std::u16string::npos) throw;
      record->Revert();
      tell("conflict " + std::to_string(record->GetDbId()));
    }
  }

  void submit(const std::string& token) {
    AdEntityPtr record = BuildEntity(session_, defect_);
    const std::u16string refused = record->SetFieldValue(u"Headline", zrstore::from_utf8(token), 1);
    if (!refused.empty()) throw std::runtime_error("Headline refused: " + utf8(refused));
    record->Commit();
    tell("new " + std::to_string(record->GetDbId()) + " " + token);
  }

  void name_project() {
    const std::string name = "Shared" + std::to_string(random_() % kSharedProjectNames);
    AdEntityPtr record = BuildEntity(session_, project_);
    const std::u16string refused = record->SetFieldValue(u"Name", zrstore::from_utf8(name), 1);
    if (!refused.empty()) throw std::runtime_error("Name refused: " + utf8(refused));
    try {
      record->Commit();
      tell("project " + name);
    } catch (const PaMsgException& e) {
      const std::u16string text = commit_refusal(e);
      if (text != u"A record of type Project named " + zrstore::from_utf8(name) + u" exists already.") throw;
      tell("taken " + name);
    }
  }

  AdSessionPtr session_;
  int writer_;
  std::mt19937_64 random_;
  const AdEntityDef* defect_;
  const AdEntityDef* project_;
  const AdActionDef* modify_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: zrstore_test_writer HOME WRITER SEED\n";
    return 2;
  }
  zr_store_set_home(argv[1]);
  try {
    ZRSmartPtr<ZRSession> session = ZRSession::Build();
    session->WebUserLogon(u"alice", u"sample-alice", u"localhost", u"localhost", u"DEFCT", u"SAMPL");
    Writer writer(session->GetReal(), std::atoi(argv[2]), std::strtoull(argv[3], nullptr, 10));
    for (int number = 1; number <= kMaxRounds && !asked_to_stop(); ++number) writer.round(number);
  } catch (const PaMsgException& e) {
    std::cerr << "zrstore_test_writer: " << utf8(e.GetMessageText()) << "\n";
    return 2;
  } catch (const ZRException& e) {
    std::cerr << "zrstore_test_writer: " << utf8(e.GetErrorString()) << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "zrstore_test_writer: " << e.what() << "\n";
    return 2;
  }
  return 0;
}
