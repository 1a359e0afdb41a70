// When cry clips begin, go on and end, what they are called, and which are kept.

#include "fake/fake_engine.h"
#include "platform/manual_clock.h"
#include "services/clips/clip_library.h"
#include "services/clips/cry_clips.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace crivana;
using namespace std::chrono_literals;

namespace {

/// A clip that only records what it is told.
class ScriptedClip : public engine::Clip {
public:
    std::string path() const override { return m_path; }
    std::string thumbnailPath() const override { return {}; }
    // Tests set writtenSoFar by hand to say how far the file has got; no picture is written here.
    std::chrono::milliseconds written() const override { return writtenSoFar; }
    void setLength(std::chrono::milliseconds value) override { length = value; }
    void holdOpen(bool value) override { held = value; }
    // Only raises the flag and calls nobody back, so the code under test has to ask finished() to
    // learn of the end.
    void finish() override { done = true; }
    bool finished() const override { return done; }
    bool failed() const override { return broken; }

    std::string m_path;
    std::chrono::milliseconds writtenSoFar{0}, length{0};
    bool held = false, done = false, broken = false;
};

class ClipEngine : public engine::fake::FakeEngine {
public:
    void keepRecent(std::chrono::milliseconds length) override { kept = length; }
    // The request is noted before a refusal, so requests counts what was asked for and clips what
    // was begun. An accepted clip starts with request.back already written.
    Result<engine::ClipPtr> startClip(const engine::ClipRequest& request) override {
        requests.push_back(request);
        if (refuse)
            return Error{"no picture has been kept to begin a clip with"};
        auto clip = std::make_shared<ScriptedClip>();
        clip->m_path = request.basePath + ".webm";
        clip->writtenSoFar = request.back;
        clips.push_back(clip);
        return engine::ClipPtr(clip);
    }
    // -1 means keepRecent has not been called, which 0, the value for clips turned off, could not
    // show.
    std::chrono::milliseconds kept{-1};
    std::vector<engine::ClipRequest> requests;
    std::vector<std::shared_ptr<ScriptedClip>> clips;
    bool refuse = false;
};

// Members are built from the top down: dir must exist before store names a file in it, and library
// takes both clock and store, so it comes last.
class ClipsTest : public ::testing::Test {
protected:
    // One camera as seen at this moment of the manual clock. The key is the fixture itself, so
    // successive calls describe the same camera, and lateMs is how long after the onset the cry is
    // reported.
    CryClips::Camera camera(bool crying, std::int64_t lateMs = 400) {
        CryClips::Camera c;
        c.key = this;
        c.crying = crying;
        c.onset = clock.now().toMSecsSinceEpoch() - lateMs;
        c.connectionId = "pc-1";
        c.roomPin = "424242";
        c.name = "Nursery/../x";
        return c;
    }
    QTemporaryDir dir;
    ManualClock clock{QDateTime(QDate(2026, 12, 16), QTime(3, 12, 5))};
    QSettings store{dir.filePath("prefs.ini"), QSettings::IniFormat};
    std::shared_ptr<ClipEngine> engine = std::make_shared<ClipEngine>();
    ClipLibrary library{clock, &store};
};

}  // namespace

// Separators, the colon and the newline become underscores and leading dots are dropped:
// ../../etc/passwd ends as _.._etc_passwd, a single name. When nothing usable is left, as with two
// dots or two spaces, the name is Camera.
TEST(ClipNames, ACamerasNameStaysOneFileInsideItsDaysFolder) {
    const struct {
        const char* name;
        const char* file;
    } cases[] = {
        {"Nursery", "Nursery"},   {"../../etc/passwd", "_.._etc_passwd"},
        {"..", "Camera"},         {"  ", "Camera"},
        {"a\\b:c\nd", "a_b_c_d"}, {".hidden", "hidden"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClipLibrary::safeFileName(QString::fromUtf8(c.name)).toStdString(), c.file) << c.name;
        const QString path = ClipLibrary::basePath("/videos", QString::fromUtf8(c.name),
                                                   QDateTime(QDate(2026, 12, 16), QTime(3, 12, 5)));
        EXPECT_EQ(path.toStdString(),
                  std::string("/videos/Clips/2026-12-16/") + c.file + " 2026-12-16 03-12-05");
    }
    EXPECT_EQ(ClipLibrary::safeFileName(QString(100, u'x')).size(), 60);
}

TEST_F(ClipsTest, ACryBeginsAClipFromBeforeItsOnsetThatGoesOnWhileTheCryDoes) {
    CryClips clips(clock, engine, library, [this] { return std::optional<QString>(dir.path()); });
    EXPECT_EQ(engine->kept, 13'000ms);  // ten seconds and the alert's allowance
    std::vector<std::pair<std::string, bool>> told;
    clips.onClip = [&](const ClipRecord& clip, bool complete) {
        told.emplace_back(clip.path.toStdString(), complete);
    };

    clips.update(camera(false));
    EXPECT_TRUE(engine->requests.empty());
    clips.update(camera(true, 400));
    ASSERT_EQ(engine->requests.size(), 1u);
    const auto& request = engine->requests[0];
    EXPECT_EQ(request.peerConnectionId, "pc-1");
    // 10,000 ms before the onset plus the 400 ms that have passed since it, because the length is
    // counted back from the present.
    EXPECT_EQ(request.back, 10'400ms);  // from ten seconds before the onset
    EXPECT_EQ(request.length, 30'000ms);
    EXPECT_EQ(request.longest, 120'000ms);
    EXPECT_TRUE(QDir(dir.filePath("Clips/2026-12-16")).exists());
    // The time in the name is the onset's: 03:12:05 less 400 ms is 03:12:04.6, cut down to 04.
    EXPECT_EQ(QString::fromStdString(request.basePath),
              dir.filePath("Clips/2026-12-16/Nursery_.._x 2026-12-16 03-12-04"));
    auto clip = engine->clips[0];
    EXPECT_TRUE(clip->held);

    // The cry goes on: the same clip; it rises again after a pause: still the same, 20 s more.
    clips.update(camera(true));
    clips.update(camera(false));
    EXPECT_FALSE(clip->held);
    // 25 s are written when the cry rises again, and 20 s on top of that make the 45 s expected
    // below, more than the 30 s first asked for.
    clip->writtenSoFar = 25'000ms;
    clips.update(camera(true));
    EXPECT_EQ(engine->requests.size(), 1u);
    EXPECT_TRUE(clip->held);
    EXPECT_EQ(clip->length, 45'000ms);
    ASSERT_EQ(library.records().size(), 2u);  // each cry entry finds it
    EXPECT_EQ(library.records()[0].path, library.records()[1].path);
    // The cry falls here so that the crying update further down is a new rise.
    clips.update(camera(false));

    // Complete: told, and the next cry gets a clip of its own.
    clip->done = true;
    // One second of clock time is enough for the finished clip to be noticed; no update is needed.
    clock.advance(1s);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_FALSE(told[0].second);
    EXPECT_TRUE(told[1].second);
    clips.update(camera(true));
    EXPECT_EQ(engine->requests.size(), 2u);

    // One that could not be written is told as a failure, not as saved.
    std::vector<std::string> failures;
    clips.onFailure = [&](const std::string& why) { failures.push_back(why); };
    // Both flags are set: this clip is over, and it failed. told has grown from two to three by
    // the clip's beginning alone; its end goes to onFailure.
    engine->clips[1]->broken = engine->clips[1]->done = true;
    clock.advance(1s);
    EXPECT_EQ(told.size(), 3u);
    EXPECT_EQ(failures, std::vector<std::string>{"the clip could not be written"});
}

TEST_F(ClipsTest, NoClipWhenTurnedOffOrWithoutAFolderAConnectionOrAPicture) {
    std::optional<QString> folder = dir.path();
    CryClips clips(clock, engine, library, [&] { return folder; });
    std::vector<std::string> failures;
    clips.onFailure = [&](const std::string& why) { failures.push_back(why); };
    // Cry and quiet in one go, so that the next call is a new rise and not the same cry going on.
    auto rise = [&](CryClips::Camera c) {
        clips.update(c);
        c.crying = false;
        clips.update(c);
    };

    library.setEnabled(false);
    clips.applySettings();
    EXPECT_EQ(engine->kept, 0ms);
    rise(camera(true));
    EXPECT_TRUE(engine->requests.empty());
    EXPECT_TRUE(failures.empty());  // off is no failure
    // Takes effect at the next cry without applySettings, as the three failures below show.
    library.setEnabled(true);

    folder.reset();
    rise(camera(true));
    folder = dir.path();
    auto unlinked = camera(true);
    unlinked.connectionId.reset();
    rise(unlinked);
    engine->refuse = true;
    rise(camera(true));
    ASSERT_EQ(failures.size(), 3u);
    EXPECT_EQ(failures[0], "no recordings folder has been chosen");
    EXPECT_EQ(failures[1], "the camera is not connected");
    EXPECT_EQ(failures[2], "no picture has been kept to begin a clip with");
    EXPECT_TRUE(library.records().empty());
}

TEST_F(ClipsTest, OldClipsGoFirstPastTheDaysOrTheMegabytesKeptNeverOneBeingWritten) {
    const QString day = dir.filePath("Clips/2026-12-01");
    QDir().mkpath(day);
    // Makes a clip file of a given size and age with a thumbnail beside it. The age is the
    // modification time, not the day folder, which is the same for all. It is set after resize,
    // which would change it again, and while the file is open, as setFileTime requires.
    auto make = [&](const QString& name, int megabytes, int daysOld) {
        const QString path = day + "/" + name;
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.resize(std::int64_t(megabytes) * 1'000'000);
        file.setFileTime(clock.now().addDays(-daysOld), QFileDevice::FileModificationTime);
        file.close();
        QFile thumb(QString(path).replace(".webm", ".jpg").replace(".mp4", ".jpg"));
        thumb.open(QIODevice::WriteOnly);
        return path;
    };
    const QString ancient = make("a.webm", 1, 9);
    const QString old = make("b.mp4", 30, 3);
    const QString busy = make("c.webm", 30, 2);
    const QString recent = make("d.webm", 30, 1);
    const QString other = make("notes.txt", 1, 30);

    library.setKeepMegabytes(50);
    // a.webm is 9 days old and goes by age. 90 MB are left: b.mp4 brings that to 60, c.webm is
    // passed over as busy, and d.webm brings it to 30, under the 50 allowed. That makes three;
    // thumbnails are not counted.
    EXPECT_EQ(library.keep(dir.path(), {QFileInfo(busy).absoluteFilePath()}), 3);
    EXPECT_FALSE(QFile::exists(ancient));  // older than seven days
    EXPECT_FALSE(QFile::exists(old));      // then the oldest, until 50 MB are left
    EXPECT_FALSE(QFile::exists(QString(ancient).replace(".webm", ".jpg")));
    EXPECT_TRUE(QFile::exists(busy));
    EXPECT_FALSE(QFile::exists(recent));  // the one being written stays; the next oldest goes
    EXPECT_TRUE(QFile::exists(other));    // only clips
    EXPECT_EQ(library.keepDays(), 7);

    // A negative or unreadable value falls back to the default; taken as it stands, -3 days would
    // make every clip too old.
    store.setValue(ClipLibrary::kKeepDays, "-3");
    store.setValue(ClipLibrary::kKeepMegabytes, "lots");
    EXPECT_EQ(library.keepDays(), 7);
    EXPECT_EQ(library.keepMegabytes(), 2000);
}

TEST_F(ClipsTest, TheRecordsOfClipsAreKeptAndFoundByRoomAndTime) {
    const std::int64_t now = clock.now().toMSecsSinceEpoch();
    library.add({"424242", "Nursery", now - 1000, "/v/a.webm", {}});
    library.add({"111111", "Hall", now - 500, "/v/b.webm", {}});
    library.setThumbnail("/v/a.webm", "/v/a.jpg");
    // A second library on the same store sees only what the first has saved, the thumbnail
    // included.
    ClipLibrary again(clock, &store);
    ASSERT_EQ(again.records().size(), 2u);
    const auto found = again.find(std::string("424242"), now - 2000, now);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, "/v/a.webm");
    EXPECT_EQ(found->thumbnail, "/v/a.jpg");
    // The Nursery cry is at now - 1000, so a span that begins at now - 999 misses it by one
    // millisecond.
    EXPECT_FALSE(again.find(std::string("424242"), now - 999, now));
    EXPECT_FALSE(again.find(std::nullopt, now - 2000, now));
    // Records of cries long past are forgotten.
    clock.advance(std::chrono::hours(24 * 61));
    // The clock is 61 days on, and adding a record drops the two old ones, so three become one.
    again.add({"424242", "Nursery", clock.now().toMSecsSinceEpoch(), "/v/c.webm", {}});
    EXPECT_EQ(again.records().size(), 1u);

    store.setValue(ClipLibrary::kStoreKey, "{not json");
    ClipLibrary broken(clock, &store);
    EXPECT_TRUE(broken.records().empty());
}
