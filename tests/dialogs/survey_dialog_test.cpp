/*
 * Checks that PackSurveyRecord writes each answer array as 0/1 digits and joins them with the two
 * texts by colons, turning spaces, dots and colons in the texts into underscores.
 */
#include "dialogs/survey_dialog.h"

#include <gtest/gtest.h>

namespace {

TEST(SurveyRecord, PacksAnswersAndCleansTexts) {
    bool none[4] = {}, mailNone[7] = {}, net[3] = {true, false, false};
    EXPECT_EQ(PackSurveyRecord(none, "", mailNone, "", net), "0000::0000000::100");
    bool browsers[4] = {true, false, false, true};
    bool mailers[7] = {false, false, false, false, false, true, false};
    bool proxy[3] = {false, false, true};
    EXPECT_EQ(PackSurveyRecord(browsers, "Net Surfer 2.0", mailers, "a:b", proxy),
              "1001:Net_Surfer_2_0:0000010:a_b:001");
}

}  // namespace
