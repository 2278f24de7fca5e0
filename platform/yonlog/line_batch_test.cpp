#include "platform/yonlog/line_batch.h"

#include <sstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/yonlog/test_support.h"
#include "platform/yonlog/yl_log_manager.h"

namespace {

// Two log files in a fresh directory, each with a logger.
class TwoLogFiles : public yonlog_test::ScratchLogDir {
 protected:
  void SetUp() override {
    ScratchLogDir::SetUp();
    if (HasFatalFailure()) {
      return;
    }
    Log::LogManager* first = Log::YlLogManager::initialize("p", dir_, "first", 1, "");
    Log::LogManager* second = Log::YlLogManager::initialize("p", dir_, "second", 2, "");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    first_ = first->get_logger("One");
    second_ = second->get_logger("Two");
    // Past the start-up line of each file.
    first_start_ = read("first_1.log").size();
    second_start_ = read("second_2.log").size();
  }
  // The texts of the lines written to a file since the start, each after "] " and up to the line end.
  std::string texts(const std::string& name, std::size_t start) const {
    std::stringstream ss(read(name).substr(start));
    std::string out;
    for (std::string line; std::getline(ss, line);) {
      out += line.substr(line.find("] ") + 2) + "|";
    }
    return out;
  }
  std::string first_texts() const { return texts("first_1.log", first_start_); }
  std::string second_texts() const { return texts("second_2.log", second_start_); }

  Log::LoggerGroup* first_ = nullptr;
  Log::LoggerGroup* second_ = nullptr;
  std::size_t first_start_ = 0;
  std::size_t second_start_ = 0;
};

TEST_F(TwoLogFiles, LinesOfABatchReachTheFileTogetherWhenItIsFlushedOrEnds) {
  {
    Log::LineBatch batch;
    EXPECT_EQ(Log::LineBatch::current(), &batch);
    first_->info("a", 0);
    first_->debug("b", "src", "label", 7);
    EXPECT_EQ(first_texts(), "");
    batch.flush();
    EXPECT_EQ(first_texts(), "a|b (label at src:7)|");
    first_->error("c", 0);
    EXPECT_EQ(first_texts(), "a|b (label at src:7)|");
  }
  EXPECT_EQ(Log::LineBatch::current(), nullptr);
  EXPECT_EQ(first_texts(), "a|b (label at src:7)|c|");
  first_->info("d", 0);
  EXPECT_EQ(first_texts(), "a|b (label at src:7)|c|d|");
}

TEST_F(TwoLogFiles, TheOrderOfTheLinesIsKept) {
  const std::string long_text(5000, 'x');
  {
    Log::LineBatch outer;
    first_->info("1", 0);
    {
      // A batch begun inside another writes the outer one's lines first.
      Log::LineBatch inner;
      EXPECT_EQ(first_texts(), "1|");
      first_->info("2", 0);
      // A line for another file sends the lines gathered for the first.
      second_->info("other", 0);
      EXPECT_EQ(first_texts(), "1|2|");
      EXPECT_EQ(second_texts(), "");
      first_->info("3", 0);
      EXPECT_EQ(second_texts(), "other|");
      // A line longer than any batch goes out on its own, after the lines before it.
      first_->info(long_text.c_str(), 0);
      EXPECT_EQ(first_texts(), "1|2|3|" + long_text + "|");
      first_->info("4", 0);
    }
    EXPECT_EQ(Log::LineBatch::current(), &outer);
    first_->info("5", 0);
    EXPECT_EQ(first_texts(), "1|2|3|" + long_text + "|4|");
  }
  EXPECT_EQ(first_texts(), "1|2|3|" + long_text + "|4|5|");
  // Lines that fill a batch go out as it fills, never lost or cut.
  {
    Log::LineBatch batch;
    for (int i = 0; i < 200; ++i) {
      second_->info(std::to_string(i).c_str(), 0);
    }
  }
  std::string expected = "other|";
  for (int i = 0; i < 200; ++i) {
    expected += std::to_string(i) + "|";
  }
  EXPECT_EQ(second_texts(), expected);
}

TEST_F(TwoLogFiles, AForkedChildDoesNotWriteTheParentsLines) {
  Log::LineBatch batch;
  first_->info("parent", 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    batch.flush();
    first_->info("child", 0);
    batch.flush();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);
  batch.flush();
  EXPECT_EQ(first_texts(), "child|parent|");
}

}  // namespace
