// The night's sound levels: one value a second, 36 hours, kept across runs.

#include "services/timeline/level_history.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>

using namespace crivana;

namespace {
// Levels are amplitudes with 1.0 as 0 dB, so 0.5 is about -6 dB. Comparing in decibels makes the
// tolerance equally strict for loud and quiet levels.
double db(double level) {
    return 20 * std::log10(level);
}
}  // namespace

TEST(LevelHistory, KeepsTheLoudestOfEachSecondAndNothingWhereNothingWasHeard) {
    LevelHistory history({});
    history.note("123456", 1000, 0.05);
    history.note("123456", 1000, 0.5);
    history.note("123456", 1000, 0.2);
    history.note("123456", 1003, 0.0);  // silence heard is not nothing heard
    // The end is exclusive: 999 to 1005 gives six values, where index 1 is second 1000 and index 4
    // is second 1003.
    const auto levels = history.levels("123456", 999, 1005);
    ASSERT_EQ(levels.size(), 6u);
    EXPECT_FALSE(levels[0]);
    ASSERT_TRUE(levels[1]);
    EXPECT_NEAR(db(*levels[1]), db(0.5), 0.15);
    EXPECT_FALSE(levels[2]);
    EXPECT_FALSE(levels[3]);
    ASSERT_TRUE(levels[4]);
    // A level of zero has no finite decibel value; it reads back as the floor of -60 dB, an
    // amplitude of 0.001.
    EXPECT_NEAR(db(*levels[4]), -60, 0.01);
    EXPECT_FALSE(levels[5]);
    EXPECT_TRUE(history.levels("654321", 999, 1005)[1] == std::nullopt);
}

TEST(LevelHistory, ForgetsWhatIsOlderThan36Hours) {
    LevelHistory history({});
    history.note("123456", 0, 0.5);
    // This note lies 3601 seconds beyond the kept span counted from second 0, so the first value
    // is clearly out of range.
    history.note("123456", LevelHistory::kKeepSeconds + 3601, 0.5);
    EXPECT_FALSE(history.levels("123456", 0, 1)[0]);
    EXPECT_TRUE(
        history.levels("123456", LevelHistory::kKeepSeconds + 3601, LevelHistory::kKeepSeconds + 3602)[0]);
}

TEST(LevelHistory, ANewRunReadsWhatTheLastOneSavedAndSkipsADamagedFile) {
    QTemporaryDir dir;
    {
        // The inner scope ends this history before the next one loads, so the values can only come
        // from the files.
        LevelHistory history(dir.path());
        history.note("123456", 5000, 0.3);
        history.note("111111", 5000, 0.1);
        history.note("../x", 5000, 0.3);  // no PIN: nothing kept, no file anywhere
        ASSERT_TRUE(history.save());
    }
    QFile damaged(QDir(dir.path()).filePath("levels-111111.bin"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("not a level history");
    damaged.close();

    LevelHistory again(dir.path());
    again.load();
    EXPECT_EQ(again.pins(), std::vector<std::string>{"123456"});
    const auto levels = again.levels("123456", 5000, 5001);
    ASSERT_TRUE(levels[0]);
    EXPECT_NEAR(db(*levels[0]), db(0.3), 0.15);
    // The two files are the good one and the damaged one: loading skips the latter without
    // deleting it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}
