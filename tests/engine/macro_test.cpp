/*
 * Checks the macro expander, which replaces dollar codes in text with fields of a start time, user
 * variables and a file path and name. The fixture runs InitMacroStatics and sets the start time to
 * Wednesday 7 May 1997 14:05:09 before each test, and runs ExitMacroStatics after it, so values
 * set in one test do not carry into the next. A signed number after the dollar sign shifts the
 * time, in the unit of the code, before the field is printed. The tests cover every code, clamping
 * of huge offsets, text that ends inside a code, long texts, and readers racing a writer.
 */
#include "engine/macro.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using bcl::TDate;
using bcl::TTime;

class MacroTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitMacroStatics();
        // Wednesday 7 May 1997, 14:05:09.
        SetJobStartTime(TTime(TDate(7, 5, 1997), 14, 5, 9));
    }
    void TearDown() override { ExitMacroStatics(); }
};

struct TCase {
    const char* Input;
    std::string Expected;
};

TEST_F(MacroTest, ExpandsEveryCode) {
    SetUserVariable(0, "zero");
    SetUserVariable(9, "nine");
    SetMacroFileContext("C:\\TEMP\\", "A.TXT");
    // Offsets count in the unit of their code: "$+25H" adds hours (14 + 25 = 39, printed 15),
    // "$-15M" minutes (5 - 15 wraps to 50), "$+13b" months (May to June), "$+51r" seconds
    // (14:05:09 to 14:06:00), "$+238D" days (7 May plus 238 days is 31 December), and "$-10000S"
    // gives 29 because 9 - 10000 = -9991 and -9991 mod 60 is 29. Offsets before "$", "^" and "F"
    // are dropped. An unset "$5", an unknown "Q" and "$^@" give nothing, and "$P" loses one
    // trailing separator.
    const TCase cases[] = {
        {"log$y$m$d.txt", "log970507.txt"},
        {"$A, $B $e", "Wednesday, May  7"},
        {"$-1a", "Tue"},
        {"$+2H:$M$p", "16:05PM"},
        {"$r", "02:05:09 PM"},
        {"$D", "05-07-97"},
        {"100$$", "100$"},
        {"no codes at all", "no codes at all"},
        {"$0/$9/$5", "zero/nine/"},
        {"$+3$|$+7^J|$-1F", "$|\n|A.TXT"},
        {"$P\\$F", "C:\\TEMP\\A.TXT"},
        {"$^M$^J", "\r\n"},
        {"$^[x$^@y", "\x1bxy"},
        {"$+3Q", ""},
        {"$j $w $k $I $l", "127 3 14 02  2"},
        {"$+10k|$+10I|$+10l|$+10p|$-14p", " 0|12|12|AM|AM"},
        {"$+25H $-15M $+13b $-5B $-5m", "15 50 Jun December 12"},
        {"$S $+51S $+51r $-10000S", "09 00 02:06:00 PM 29"},
        {"$R $+60R $+600R", "14:05 15:05 00:05"},
        {"$Y $+3y $-1Y", "1997 00 1996"},
        {"$+25d $+238D $+239j $+239A", "01 12-31-97 001 Thursday"},
        {"$-6e|$-1w", " 1|2"},
    };
    // ExpandMacros edits the string in place; the input is printed on failure so the broken row
    // can be found.
    for (const TCase& c : cases) {
        std::string text = c.Input;
        ExpandMacros(text);
        EXPECT_EQ(text, c.Expected) << "input: " << c.Input;
    }
}

TEST_F(MacroTest, SecondsCountFollowsTheBase) {
    TTime base = GetJobStartTime();
    // "$s" prints the start time as a seconds count, and its offset is in seconds, so "$+3600s"
    // adds exactly one hour.
    EXPECT_EQ(ExpandMacrosCopy("$s"), std::to_string(base.Seconds()));
    EXPECT_EQ(ExpandMacrosCopy("$+3600s"), std::to_string(base.Seconds() + 3600));
    EXPECT_EQ(base.Seconds(), 3040466709u) << "a count above 2^31 is printed unsigned";
}

TEST_F(MacroTest, TextEndingInsideACodeProducesNothingMore) {
    const TCase cases[] = {
        {"abc$", "abc"}, {"abc$^", "abc"}, {"x$+", "x"}, {"x$-12", "x"}, {"$", ""}, {"", ""},
    };
    // A trailing dollar sign, caret, sign or digit run is dropped and adds nothing, and an empty
    // text stays empty.
    for (const TCase& c : cases)
        EXPECT_EQ(ExpandMacrosCopy(c.Input), c.Expected) << "input: " << c.Input;
}

TEST_F(MacroTest, HugeOffsetsAreClampedNotOverflowed) {
    const std::string names[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};
    // Offsets far past any integer type must still yield one of the seven weekday names.
    for (const char* input : {"$+99999999999999999999999999A", "$-99999999999999999999999999A"}) {
        std::string out = ExpandMacrosCopy(input);
        EXPECT_NE(std::find(std::begin(names), std::end(names), out), std::end(names))
            << input << " gave " << out;
    }
    // One million days is the bound: further offsets give the same day.
    EXPECT_EQ(ExpandMacrosCopy("$+1000000D"), ExpandMacrosCopy("$+5000000D"));
    // 999999 days, the last offset below the bound, still gives a different date from the bound
    // itself.
    EXPECT_NE(ExpandMacrosCopy("$+999999D"), ExpandMacrosCopy("$+1000000D"));
    // Second offsets are clamped too, so both large negative counts land on the same time.
    EXPECT_EQ(ExpandMacrosCopy("$-99999999999999s"), ExpandMacrosCopy("$-99999999999999999s"));
}

TEST_F(MacroTest, OffsetsFromATimeAtTheTopOfTheClockSaturate) {
    // The clock's largest count; the base sits ten seconds below it, so small offsets cross the
    // top.
    const bcl::ClockTy top = std::numeric_limits<bcl::ClockTy>::max();
    SetJobStartTime(bcl::TTime(top - 10));
    // Adding 20 seconds to top - 10 stops at top instead of wrapping to a small count, while
    // subtracting 20 gives top - 30 exactly.
    EXPECT_EQ(ExpandMacrosCopy("$+20s"), std::to_string(top));
    EXPECT_EQ(ExpandMacrosCopy("$-20s"), std::to_string(top - 30));
    EXPECT_EQ(ExpandMacrosCopy("$+99999999999999999999s"), std::to_string(top));
    // Past the top of a signed 64-bit count too.
    const bcl::ClockTy signedTop = std::numeric_limits<std::int64_t>::max();
    SetJobStartTime(bcl::TTime(signedTop - 10));
    // The count runs past the signed 64-bit top without stopping there: signedTop - 10 plus 100
    // seconds prints signedTop + 90.
    EXPECT_EQ(ExpandMacrosCopy("$+100s"), std::to_string(signedTop + 90));
    // Every code with the largest offsets either way gives its field.
    for (bcl::ClockTy base : {top - 10, signedTop - 10}) {
        SetJobStartTime(bcl::TTime(base));
        for (const char* offset : {"+99999999999999999999", "-99999999999999999999", "+1", ""}) {
            // Every time code is tried at both bases with the largest offsets of each sign, a
            // small one and none, and each must print a non-empty field.
            for (char code : std::string("AaBbDdejwHkIlpMmRrSsYy")) {
                const std::string input = std::string("$") + offset + code;
                EXPECT_FALSE(ExpandMacrosCopy(input).empty()) << input << " at " << base;
            }
        }
    }
}

TEST_F(MacroTest, LongTextsAreNotCut) {
    std::string input;
    std::string expected;
    // 2000 copies of "$A-" make 6000 input characters and 20000 output characters, so no fixed
    // buffer may cap either side.
    for (int i = 0; i < 2000; ++i) {
        input += "$A-";
        expected += "Wednesday-";
    }
    ExpandMacros(input);
    EXPECT_EQ(input, expected);
    SetUserVariable(1, std::string(5000, 'v'));
    // Two 5000-character expansions of one variable must join into 10000 characters.
    EXPECT_EQ(ExpandMacrosCopy("<$1$1>"), "<" + std::string(10000, 'v') + ">");
}

TEST_F(MacroTest, UserVariablesAndFileContext) {
    SetUserVariable(3, "three");
    // Only indexes 0 to 9 are kept; 10 and -1 are dropped, and reading 10 gives an empty string.
    SetUserVariable(10, "ignored");
    SetUserVariable(-1, "ignored");
    EXPECT_EQ(GetUserVariable(3), "three");
    EXPECT_EQ(GetUserVariable(10), "");
    SetMacroFileContext("", "f");
    EXPECT_EQ(ExpandMacrosCopy("[$P][$F]"), "[][f]");
    SetMacroFileContext("/srv/ftp/", "a b.txt");
    EXPECT_EQ(ExpandMacrosCopy("$P/$F"), "/srv/ftp/a b.txt");
    SetMacroFileContext("dir\\\\", "x");
    EXPECT_EQ(ExpandMacrosCopy("$P"), "dir\\") << "only one trailing separator goes";
}

TEST_F(MacroTest, ReadersOnOtherThreadsSeeWholeValues) {
    const std::string a(300, 'a');
    const std::string b(700, 'b');
    // The writer alternates strings of two lengths, so a torn read would show up as a mix of
    // letters or a wrong length.
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            SetUserVariable(2, i % 2 ? a : b);
            SetMacroFileContext(i % 2 ? "/a" : "/b", i % 2 ? "a" : "b");
        }
    });
    int bad = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string v = ExpandMacrosCopy("$2");
        // An empty result is accepted because the reader may run before the first write.
        if (v != a && v != b && !v.empty())
            ++bad;
        std::string f = ExpandMacrosCopy("$P/$F");
        // "/" is accepted for the same reason, with path and name both still empty.
        if (f != "/a/a" && f != "/b/b" && f != "/")
            ++bad;
    }
    writer.join();
    EXPECT_EQ(bad, 0);
}

}  // namespace
