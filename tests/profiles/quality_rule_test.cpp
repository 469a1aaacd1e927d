/*
 * Checks the two directions of the quality rule against tables of cases. QualityFor turns a
 * bitrate list, a bitrate and the setting's own bitrate into a quality entry, and QualityBitrate
 * turns a chosen entry back into a bitrate, or into nothing. Both suites build their lists through
 * ListOf, and the last test chains the two functions to check that they agree.
 */
#include "profiles/quality_rule.h"

#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace zv {
namespace {

TOptList ListOf(const char* commaText) {
    if (!commaText) return std::nullopt;
    return TStringList::FromCommaText(commaText);
}

struct ShownCase {
    const char* name;
    const char* list;  // null: the setting has no bitrate list
    const char* bitrate;
    const char* own;
    int quality;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the struct; without it a failing case prints as raw bytes.
void PrintTo(const ShownCase& c, std::ostream* os) { *os << c.name; }

class QualityShownTest : public ::testing::TestWithParam<ShownCase> {};

TEST_P(QualityShownTest, PicksTheEntryForTheBitrate) {
    const ShownCase& c = GetParam();
    EXPECT_EQ(QualityFor(ListOf(c.list), c.bitrate, c.own), c.quality);
}

// The ends of the list come before own: 500K is the first of three and gives qLow although own is
// 1000K. A middle or missing bitrate is compared with own, so 1000K gives qNormal against 1000K
// and qCustom against 800K. With a single entry, first and last coincide and qLow wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, QualityShownTest,
    ::testing::Values(
        ShownCase{"FirstIsLow", "500K,1000K,2000K", "500K", "1000K", qLow},
        ShownCase{"LastIsHigh", "500K,1000K,2000K", "2000K", "1000K", qHigh},
        ShownCase{"LookupIgnoresCase", "500K,1000K,2000K", "500k", "x", qLow},
        ShownCase{"MiddleOwnIsNormal", "500K,1000K,2000K", "1000K", "1000K", qNormal},
        ShownCase{"OwnComparedExactly", "500K,1000K,2000K", "1000K", "1000k", qCustom},
        ShownCase{"MiddleOtherIsCustom", "500K,1000K,2000K", "1000K", "800K", qCustom},
        ShownCase{"MissingOwnIsNormal", "500K,1000K,2000K", "1234K", "1234K", qNormal},
        ShownCase{"MissingOtherIsCustom", "500K,1000K,2000K", "1234K", "1000K", qCustom},
        ShownCase{"SingleEntryIsLow", "500K", "500K", "500K", qLow},
        ShownCase{"TwoEntriesSecondIsHigh", "500K,1000K", "1000K", "500K", qHigh},
        ShownCase{"DefaultAgainstDefault", "500K,1000K,2000K", "default", "default", qNormal},
        ShownCase{"DefaultAgainstRate", "500K,1000K,2000K", "default", "1000K", qCustom},
        ShownCase{"NoListNoEntry", nullptr, "1000K", "1000K", -1}),
    [](const auto& info) { return std::string(info.param.name); });

struct ChosenCase {
    const char* name;
    int quality;
    const char* list;
    const char* bitrate;  // null: nothing is stored
};

void PrintTo(const ChosenCase& c, std::ostream* os) { *os << c.name; }

class QualityChosenTest : public ::testing::TestWithParam<ChosenCase> {};

TEST_P(QualityChosenTest, StandsForTheBitrate) {
    const ChosenCase& c = GetParam();
    const std::optional<std::string> rate = QualityBitrate(c.quality, ListOf(c.list));
    if (c.bitrate) {
        ASSERT_TRUE(rate.has_value());
        EXPECT_EQ(*rate, c.bitrate);
    } else {
        // The streamed *rate is evaluated only when the expectation fails, which is exactly when
        // rate holds a value.
        EXPECT_FALSE(rate.has_value()) << *rate;
    }
}

// With the single entry 500K, high returns 500K too, although QualityFor shows that bitrate as
// qLow.
INSTANTIATE_TEST_SUITE_P(
    Cases, QualityChosenTest,
    ::testing::Values(ChosenCase{"HighIsTheLastEntry", qHigh, "500K,1000K,2000K", "2000K"},
                      ChosenCase{"LowIsTheFirstEntry", qLow, "500K,1000K,2000K", "500K"},
                      ChosenCase{"NormalIsDefault", qNormal, "500K,1000K,2000K", "default"},
                      ChosenCase{"NormalWithoutAList", qNormal, nullptr, "default"},
                      ChosenCase{"CustomKeepsTheRate", qCustom, "500K,1000K,2000K", nullptr},
                      ChosenCase{"HighWithoutAList", qHigh, nullptr, nullptr},
                      ChosenCase{"LowOfAnEmptyList", qLow, "", nullptr},
                      ChosenCase{"SingleEntryHigh", qHigh, "500K", "500K"},
                      ChosenCase{"NoEntryChosen", -1, "500K,1000K", nullptr},
                      ChosenCase{"PastTheEntries", 4, "500K,1000K", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// What a chosen entry stores is what the panel then shows for it.
TEST(QualityRuleTest, AStoredChoiceShowsAsThatChoice) {
    const TOptList list = ListOf("500K,1000K,2000K");
    for (int q : {qHigh, qLow}) {
        const std::optional<std::string> rate = QualityBitrate(q, list);
        ASSERT_TRUE(rate.has_value());
        EXPECT_EQ(QualityFor(list, *rate, "1000K"), q);
    }
    // Normal is checked apart because it yields "default", which shows as qNormal only against an
    // equal own bitrate; against the 1000K used in the loop it would be qCustom.
    EXPECT_EQ(QualityFor(list, *QualityBitrate(qNormal, list), kDefaultBitrate), qNormal);
}

}  // namespace
}  // namespace zv
