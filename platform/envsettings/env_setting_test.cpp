// Settings are read whole at each use or refused naming the setting and what it takes; the refusals of all
// declared settings are told at once, each setting once.
#include "platform/envsettings/env_setting.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

using envsettings::DecimalSetting;
using envsettings::NumberSetting;
using envsettings::SettingError;

// A setting of the test's own, restored as the object ends.
class Given {
 public:
  Given(const char* name, const char* value) : name_(name) {
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // Unsets the name instead of putting back an earlier value, which suits names that only these
  // tests use.
  ~Given() { unsetenv(name_); }

 private:
  // The pointer is kept, not the characters, so the name must outlive the object; the tests pass
  // literals.
  const char* name_;
};

// Gives an empty text when the value is taken, so a missing throw shows as a mismatch with the
// expected sentence.
std::string refusal_of(const NumberSetting& setting) {
  try {
    setting.value();
  } catch (const SettingError& e) {
    return e.what();
  }
  return std::string();
}

TEST(EnvSetting, ANumberIsTakenWholeOrRefusedNamingTheSettingAndItsRange) {
  // Declared once, before the loop changes the variable, so the cases also show that the value is
  // read anew at each call.
  const NumberSetting depth("ENVSETTINGS_TEST_DEPTH", {1, 1000}, 256);
  struct Case {
    const char* value;  // null: unset
    long long taken;    // -1: refused
  };
  // An empty value acts like an unset one and gives 256. 1000 is the last number taken; 0 and 1001
  // each lie one step outside the range.
  const Case cases[] = {{nullptr, 256}, {"", 256},    {"12", 12}, {"1000", 1000},
                        {"deep", -1},   {"4abc", -1}, {"0", -1},  {"1001", -1}};
  for (const Case& c : cases) {
    Given given("ENVSETTINGS_TEST_DEPTH", c.value);
    if (c.taken >= 0) {
      EXPECT_EQ(depth.value(), c.taken) << c.value;
      EXPECT_EQ(depth.problem(), "") << c.value;
    } else {
      const std::string refusal = "the setting ENVSETTINGS_TEST_DEPTH is not a whole number from 1 to 1000";
      EXPECT_EQ(refusal_of(depth), refusal) << c.value;
      EXPECT_EQ(depth.problem(), refusal) << c.value;
    }
  }
}

TEST(EnvSetting, SecondsTakeAFractionWithinTheirRange) {
  const DecimalSetting wait("ENVSETTINGS_TEST_WAIT", 0, 86400, 60);
  struct Case {
    const char* value;
    double taken;  // -1: refused
  };
  // -1 can mark a refusal because the range starts at 0. "-1" and "1e9" parse well and fail on the
  // bounds, while "soon", "nan" and "inf" fail on their first character and "5s" on what follows
  // the number.
  const Case cases[] = {{nullptr, 60}, {"0.5", 0.5}, {"0", 0},    {"86400", 86400}, {"soon", -1},
                        {"-1", -1},    {"1e9", -1},  {"nan", -1}, {"inf", -1},      {"5s", -1}};
  for (const Case& c : cases) {
    Given given("ENVSETTINGS_TEST_WAIT", c.value);
    if (c.taken >= 0) {
      EXPECT_DOUBLE_EQ(wait.value(), c.taken) << c.value;
    } else {
      EXPECT_THROW(wait.value(), SettingError) << c.value;
      // The 86400 in the sentence also checks that trimming decimals leaves the zeros of a whole
      // number alone.
      EXPECT_EQ(wait.problem(),
                "the setting ENVSETTINGS_TEST_WAIT is not a number of seconds from 0 to 86400")
          << c.value;
    }
  }
}

TEST(EnvSetting, AFolderSettingNamesAMissingFolder) {
  const envsettings::FolderSetting folder("ENVSETTINGS_TEST_TMPDIR");
  {
    Given given("ENVSETTINGS_TEST_TMPDIR", "/nonexistent/tav");
    EXPECT_EQ(folder.problem(), "ENVSETTINGS_TEST_TMPDIR /nonexistent/tav: no such folder");
  }
  {
    // /dev/null exists, so stat succeeds and the folder test is what refuses it.
    Given given("ENVSETTINGS_TEST_TMPDIR", "/dev/null");
    EXPECT_EQ(folder.problem(), "ENVSETTINGS_TEST_TMPDIR /dev/null: not a folder");
  }
  Given given("ENVSETTINGS_TEST_TMPDIR", "/tmp");
  EXPECT_EQ(folder.problem(), "");
}

TEST(EnvSetting, EveryBadSettingIsRefusedOnceInTheOrderOfTheirNames) {
  // Declared out of name order and with one name twice, so that both the sorting and the single
  // telling are exercised.
  const NumberSetting b("ENVSETTINGS_TEST_B", {0, 9}, 0);
  const NumberSetting b_again("ENVSETTINGS_TEST_B", {0, 9}, 0);
  const NumberSetting a("ENVSETTINGS_TEST_A", {0, 9}, 0);
  const NumberSetting good("ENVSETTINGS_TEST_C", {0, 9}, 0);
  Given bad_b("ENVSETTINGS_TEST_B", "x");
  Given bad_a("ENVSETTINGS_TEST_A", "10");
  Given fine("ENVSETTINGS_TEST_C", "3");
  std::vector<std::string> ours;
  // The list belongs to the whole process and may hold settings declared elsewhere, so only this
  // test's names are compared.
  for (const std::string& refusal : envsettings::refused_settings())
    if (refusal.find("ENVSETTINGS_TEST_") != std::string::npos) ours.push_back(refusal);
  EXPECT_EQ(ours,
            (std::vector<std::string>{"the setting ENVSETTINGS_TEST_A is not a whole number from 0 to 9",
                                      "the setting ENVSETTINGS_TEST_B is not a whole number from 0 to 9"}));
}

}  // namespace
