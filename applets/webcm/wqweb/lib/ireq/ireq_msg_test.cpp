/*
 * Checks the message functions through three tests: a table of text forms that are parsed and
 * printed back, a message built by hand past its first capacity, and lists that are split and
 * joined again. Storage comes from a WCM_MemPool local to the test or to the table row. The parse
 * test also captures printed errors, so it can demand the exact text on failure and silence on
 * success.
 */
#include "applets/webcm/wqweb/lib/ireq/ireq_msg.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"
#include "platform/vcstore/base/imsg.h"

namespace {

typedef std::vector<std::pair<std::string, std::string>> Elements;

// Collects the error messages printed while it lives.
class PrintedErrors {
 public:
  // The previous procedures are saved before the new ones go in, so the destructor can put them
  // back. Only the error kind gets a collector. The address of text_ is registered with it, so the
  // object must stay in place while it is installed.
  PrintedErrors() {
    imsg_get_redirect_procs(saved_, IMSG_KIND_COUNT, &saved_user_);
    imsg_output_proc_t procs[IMSG_KIND_COUNT] = {};
    procs[IMSG_KIND_ERROR] = collect;
    imsg_set_redirect_procs(procs, IMSG_KIND_COUNT, &text_);
  }
  ~PrintedErrors() { imsg_set_redirect_procs(saved_, IMSG_KIND_COUNT, saved_user_); }
  const std::string& text() const { return text_; }

 private:
  // Appends, so output that arrives in several calls adds up and an unexpected second message
  // shows in the comparison.
  static void collect(void* user, char* text) { *static_cast<std::string*>(user) += text; }
  imsg_output_proc_t saved_[IMSG_KIND_COUNT];
  void* saved_user_ = nullptr;
  std::string text_;
};

// The position moved by ireq_msg_next_key also picks the value. An empty name is a non-null
// pointer and does not end the loop, which the "=v" case relies on.
Elements elements_of(const ireq_msg_t* msg) {
  Elements out;
  int position = -1;
  while (const char* name = ireq_msg_next_key(msg, &position)) {
    out.emplace_back(name, msg->values[position]);
  }
  return out;
}

struct TextCase {
  const char* name;
  const char* text;   // the text form
  Elements elements;  // what it reads back as; ignored when it must fail
  bool parses;
};

// In these literals "\\n" is the two characters backslash and n, the escape inside a value, while
// "\n" is the real line feed that ends a line.
const TextCase k_texts[] = {
    {"two elements, a line feed escaped", "a=1\nb=x\\ny\n", {{"a", "1"}, {"b", "x\ny"}}, true},
    {"no elements", "", {}, true},
    {"only the first = separates", "k=a=b\n", {{"k", "a=b"}}, true},
    {"an empty value and a carriage return kept", "e=\nr=1\r\n", {{"e", ""}, {"r", "1\r"}}, true},
    {"a repeated name", "n=1\nn=2\n", {{"n", "1"}, {"n", "2"}}, true},
    {"an empty name", "=v\n", {{"", "v"}}, true},
    {"last line without a line feed", "a=1\nb=2", {}, false},
    {"an empty line", "a=1\n\nb=2\n", {}, false},
    {"a line without =", "a=1\nnoequals\n", {}, false},
    {"= only on a later line", "abc\nd=e\n", {}, false},
};

TEST(IreqMsg, TextFormRoundTripsAndParseFailures) {
  for (const TextCase& c : k_texts) {
    // A fresh collector for each row keeps the error text of one case out of the next.
    WCM_MemPool pool;
    PrintedErrors errors;
    ireq_msg_t* msg = ireq_msg_from_string(pool.get_area(), c.text);
    if (!c.parses) {
      EXPECT_EQ(msg, nullptr) << c.name;
      // The expected message carries the whole input, not only the line that failed.
      EXPECT_EQ(errors.text(),
                std::string("Message parsing error in function ireq_msg_from_string parsing message ") +
                    c.text + "\n")
          << c.name;
      continue;
    }
    ASSERT_NE(msg, nullptr) << c.name;
    EXPECT_EQ(elements_of(msg), c.elements) << c.name;
    char* text = nullptr;
    ASSERT_EQ(ireq_msg_to_string(msg, pool.get_area(), &text), 0) << c.name;
    // Accepted rows must print back to exactly the text they were read from, so a new row has to
    // be in the form the printer writes.
    EXPECT_STREQ(text, c.text) << c.name << ": printed back";
    EXPECT_EQ(errors.text(), "") << c.name;
  }
}

TEST(IreqMsg, BuildLookUpAndGrow) {
  WCM_MemPool pool;
  EXPECT_EQ(ireq_msg_create(nullptr, "P", "1.0", 2), nullptr);
  ireq_msg_t* msg = ireq_msg_create(pool.get_area(), "ZrLogin", "1.0", 2);
  ASSERT_NE(msg, nullptr);
  // Protocol and version already fill the capacity of 2, so these adds grow the arrays to 12, 22
  // and 32. The count ends at 2 + 25 = 27, and the two refused adds below must not change it.
  for (int i = 0; i < 25; ++i) {
    ASSERT_EQ(ireq_msg_add_element(msg, "k", std::to_string(i).c_str()), 1);
  }
  EXPECT_EQ(ireq_msg_add_element(msg, nullptr, "v"), 0);
  EXPECT_EQ(ireq_msg_add_element(msg, "k", nullptr), 0);
  EXPECT_EQ(msg->count, 27);
  const char* value = nullptr;
  EXPECT_EQ(ireq_msg_get_element(msg, "k", &value), 1);
  EXPECT_STREQ(value, "0") << "the first of a repeated name";
  EXPECT_EQ(ireq_msg_get_element(msg, "MsgProtocol", &value), 1);
  EXPECT_STREQ(value, "ZrLogin");
  // value still points at "ZrLogin" here, so the null check that follows proves a failed look-up
  // resets it.
  EXPECT_EQ(ireq_msg_get_element(msg, "absent", &value), 0);
  EXPECT_EQ(value, nullptr);
  int position = -1;
  int visited = 0;
  while (ireq_msg_next_key(msg, &position) != nullptr) {
    ++visited;
  }
  EXPECT_EQ(visited, 27);
  // The walk has already ended; one more step must still answer null.
  EXPECT_EQ(ireq_msg_next_key(msg, &position), nullptr);
  char* text = nullptr;
  EXPECT_EQ(ireq_msg_to_string(nullptr, pool.get_area(), &text), 1);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(ireq_msg_from_string(pool.get_area(), nullptr), nullptr);
}

TEST(IreqMsg, DelimitedLists) {
  struct Case {
    const char* text;
    std::vector<std::string> pieces;
  };
  // Neighbouring, trailing and missing delimiters all yield empty pieces, which is what lets the
  // join below restore the text exactly.
  const Case cases[] = {
      {"a;b;c", {"a", "b", "c"}}, {"", {""}}, {"a;;b;", {"a", "", "b", ""}}, {"one", {"one"}}};
  for (const Case& c : cases) {
    WCM_MemPool pool;
    char** array = nullptr;
    int count = 0;
    ASSERT_EQ(ireq_msg_delimited_list_to_array(pool.get_area(), c.text, ';', &array, &count), 0) << c.text;
    EXPECT_EQ(std::vector<std::string>(array, array + count), c.pieces) << c.text;
    char* joined = nullptr;
    ASSERT_EQ(ireq_msg_array_to_delimited_list(pool.get_area(), array, count, &joined, ';'), 0) << c.text;
    EXPECT_STREQ(joined, c.text);
  }
}

}  // namespace
