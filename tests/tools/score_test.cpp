// The score reader of the soundtrack tool: the project's score loads whole,
// and a number too large to hold is an error of its line, not an overflow.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "score.h"

namespace fs = std::filesystem;

TEST(ScoreReader, TheSoundtrackLoads) {
    Score score;
    std::string error;
    ASSERT_TRUE(LoadScore(TXM_MUSIC_SCORE, score, error)) << error;
    EXPECT_FALSE(score.sections.empty());
    EXPECT_FALSE(score.patterns.empty());
}

// Inputs that once overflowed the reader's arithmetic (found by fuzzing).
TEST(ScoreReader, NumbersTooLargeToHoldAreErrorsOfTheirLine) {
    int files = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(TXM_BAD_INPUTS "/score")) {
        SCOPED_TRACE(entry.path().string());
        ++files;
        Score score;
        std::string error;
        EXPECT_FALSE(LoadScore(entry.path(), score, error));
        EXPECT_EQ(error.rfind(entry.path().string() + ":", 0), 0u) << error;
    }
    EXPECT_GT(files, 0);
}
