// The edit-box input filters of the configuration pages: what a typed text
// turns into, step by step, with the box's remembered text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/edit_filter.h"

#include "common/settings_table.h"

namespace {

constexpr FilterRule kDigits = {kDigitChars, 0, 0, false, false, false, "1"};
// The second number caps the value here: 70000 is refused and the box is set to 65536. A typed 0
// falls under the lower limit of 1 and is refused too, yet the box is left alone.
constexpr FilterRule kPort = {kDigitChars, 65536, 1, true, false, false, "1"};
constexpr FilterRule kAddress = {kDigitChars, 255, 0, true, false, false, "0"};
// With the fifth field set, the 2 limits the length and not the value, so the three characters of
// 0A1 are cut to 0A.
constexpr FilterRule kMacGroup = {kHexChars, 2, 1, true, true, false, "1"};
// The 5 in 05 lies within 0 to 100, so its refusal comes from the sixth field, which only this
// rule sets.
constexpr FilterRule kLeadingZero = {kDigitChars, 100, 0, true, false, true, "1"};

struct Case {
  const char *name;
  const FilterRule &rule;
  const char *remembered;  // before the change
  const char *typed;       // the box's text after the change
  bool accepted;
  const char *box;         // what the box shows afterwards ("" unchanged)
  // This can differ from the box: after 05 is refused the box shows 1 while 05 is remembered.
  const char *rememberedAfter;
};

TEST(EditFilter, TypedTextsAreAcceptedRewrittenOrRefused) {
  const Case cases[] = {
      {"digit accepted", kDigits, "1", "12", true, "", "12"},
      {"letter reverts", kDigits, "12", "12a", false, "12", "12"},
      {"empty accepted", kDigits, "12", "", true, "", ""},
      {"port above the limit", kPort, "7000", "70000", false, "65536", "65536"},
      {"port below the lower limit stays", kPort, "", "0", false, "", "0"},
      {"address capped", kAddress, "30", "300", false, "255", "255"},
      {"MAC group cut", kMacGroup, "0A", "0A1", false, "0A", "0A"},
      {"MAC group refused", kMacGroup, "0A", "G1", false, "0A", "0A"},
      {"Chinese refused", kDigits, "5", "5\xd6\xd0", false, "5", "5"},
      {"leading zero replaced", kLeadingZero, "", "05", false, "1", "05"},
  };
  for (const Case &c : cases) {
    // Filter_Check updates the remembered text in place, so each case starts from its own copy.
    std::string remembered = c.remembered;
    const FilterStep step = Filter_Check(c.typed, c.rule, remembered);
    EXPECT_EQ(step.accepted, c.accepted) << c.name;
    // When setBox is false, boxText is ignored and the empty string stands for an untouched box.
    EXPECT_EQ(step.setBox ? step.boxText : "", c.box) << c.name;
    EXPECT_EQ(remembered, c.rememberedAfter) << c.name;
  }
}

TEST(EditFilter, AddressBoxesTakeDomainsAndMailAddressesButNoShellCharacters) {
  char address[96];
  Settings_RuleChars(TEXT_MAIL_ADDRESS, address);
  EXPECT_TRUE(IsTextInCharSet("mail-gw_1.example+x@host.test", address));
  for (const char *bad : {"a b", "a'b", "a\"b", "a;b", "a$b", "a`b", "a|b", "a&b", "a\\b", "a>b"}) {
    EXPECT_FALSE(IsTextInCharSet(bad, address)) << bad;
  }
  // An empty text has no character outside the set, so it passes.
  EXPECT_TRUE(IsTextInCharSet("", address));
}

TEST(EditFilter, GeneralSetIsTheDialogsOwn) {
  // The exact count makes this test fail when a character is added to the set or dropped from it.
  EXPECT_EQ(strlen(kGeneralChars), 89u);
  EXPECT_FALSE(IsTextInCharSet("a-b", kGeneralChars));
  EXPECT_FALSE(IsTextInCharSet("a b", kGeneralChars));
}

}  // namespace
