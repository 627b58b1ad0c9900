// The txm executable itself, started as a user would: headless runs, whose
// virtual clock makes them exact, and runs in a real pseudo-terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/platform.h"
#include "render/image.h"
#include "support/child.h"
#include "support/pty.h"

namespace fs = std::filesystem;

namespace {

const std::string kRestore = "\033[?1006l\033[?1002l\033[0m\033[?25h\033[?1049l";
const std::string kFrameStart = "\033[?2026h\033[H";  // a frame of scene cells
const std::string kSilentNote =
    "note: the soundtrack did not open, so the show ran silent. No audio device, or no backend "
    "library (install libpulse0 or libasound2; OpenAL Soft loads them at run time).\n";
// The show's scenes, in show order.
const std::vector<std::string> kRoster = {"wire", "orb",     "hexlat",    "hive",
                                          "iris", "honey",   "cellsurf",  "cryo",
                                          "comb", "conduit", "orb_cells", "inversion"};
// Terminal runs must not depend on the machine's sound: no output device opens.
const std::string kNoSound = "ALSOFT_DRIVERS=none-at-all";

// The frames a headless run writes, from the timeline rules: the 4-second
// loader, then one frame per period from the show's start until the last
// scene's play ends (a bar early), the closing fade over one bar and a final
// black frame; a single scene plays one window and stops.
int64_t ExpectedFrames(int fps, double bars, int entries, bool single) {
    const int64_t period = int64_t(1000000.0 / fps + 0.5);
    auto slots = [&](int64_t us) { return (us + period - 1) / period; };
    const double sceneUs = 240000.0 / 175.0 * bars * 1000.0;
    const int64_t loader = slots(4000000);
    if (single) return loader + slots(int64_t(sceneUs + 0.5));
    const int64_t playEnd = int64_t(entries * sceneUs + 0.5) - 1371000;
    return loader + slots(playEnd) + slots(1371000) + 1;
}

std::vector<std::string> PerfTags(const fs::path& csv) {
    std::vector<std::string> tags;
    std::istringstream lines(ReadTextFile(csv));
    for (std::string line; std::getline(lines, line);) {
        size_t a = line.find(','), b = line.find(',', a + 1);
        if (a != std::string::npos && b != std::string::npos)
            tags.push_back(line.substr(a + 1, b - a - 1));
    }
    return tags;
}

}  // namespace

TEST(HeadlessShow, VideoFollowsTheTimeline) {
    struct Case {
        std::vector<std::string> args;
        int fps;
        double bars;
        bool single;
    };
    const Case cases[] = {
        {{"--bars", "2"}, 10, 2, false},
        {{"--fps", "5"}, 5, 8, false},
        {{"--scene", "ORB", "--bars", "2"}, 10, 2, true},
        {{"--scene", "orb_cells", "--bars", "0.5", "--fps", "24"}, 24, 0.5, true},
    };
    for (const Case& c : cases) {
        // The frame count is the subject, so the grid is as small as it gets.
        std::vector<std::string> args = {"--grid",   "20x6",  "--dot", "1",
                                         "--render", "40x24", "--fps", std::to_string(c.fps)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args.back());
        ChildResult r = RunTxm(args);
        const int64_t frames = ExpectedFrames(c.fps, c.bars, int(kRoster.size()), c.single);
        EXPECT_TRUE(r.Exited(0));
        EXPECT_EQ(int64_t(r.out.size()), frames * 40 * 24 * 3);
        const std::string counted = "rendered " + std::to_string(frames) + " frames\n";
        EXPECT_EQ(r.err, counted);
    }
}

TEST(HeadlessShow, SameArgumentsSameBytes) {
    const std::vector<std::string> args = {"--grid", "30x8",  "--dot", "2",      "--render",
                                           "130x70", "--fps", "8",     "--bars", "1"};
    // Again, and with the renders on one thread instead of the machine's.
    ChildResult a = RunTxm(args), b = RunTxm(args), one = RunTxm(args, {"TXM_THREADS=1"});
    ASSERT_TRUE(a.Exited(0));
    ASSERT_TRUE(b.Exited(0));
    ASSERT_TRUE(one.Exited(0));
    EXPECT_GT(a.out.size(), 0u);
    EXPECT_TRUE(a.out == b.out);
    EXPECT_TRUE(a.out == one.out);
    // Something is drawn: not every byte of the video is black.
    EXPECT_NE(a.out.find_first_not_of('\0'), std::string::npos);
}

TEST(HeadlessShow, PreloadBuildsTheMasksAndScenesChangeByWipes) {
    TempDir tmp;
    const fs::path perf = tmp / "perf.csv";
    ChildResult r = RunTxm({"--grid", "40x12", "--render", "80x48", "--fps", "10", "--bars", "2"},
                           {"TXM_PERF=" + perf.string()});
    ASSERT_TRUE(r.Exited(0));
    const std::vector<std::string> tags = PerfTags(perf);
    auto count = [&](const char* tag) { return std::count(tags.begin(), tags.end(), tag); };
    const long scenes = long(kRoster.size());
    EXPECT_EQ(count("preload"), scenes);
    EXPECT_EQ(count("wipeMask"), 8);
    EXPECT_EQ(count("transInit"), scenes - 1);
    // Dither, blur and wave wipes of 700, 700 and 685 ms, then mask wipes of
    // 700 ms, at ten frames a second: seven frames each.
    EXPECT_EQ(count("T"), 7 * (scenes - 1));
    EXPECT_EQ(count("cycleStart"), scenes);
}

TEST(HeadlessShow, ElevenSceneChangesTakeEveryWipeOnce) {
    // The dither, the blur and the eight mask dissolves last 700 ms, seventy
    // frames at 100 a second; the wave front a quarter of a one-bar scene
    // (343 ms). The rotation puts it third and uses every wipe once.
    TempDir tmp;
    const fs::path perf = tmp / "perf.csv";
    ChildResult r = RunTxm({"--grid", "20x6", "--render", "40x24", "--fps", "100", "--bars", "1"},
                           {"TXM_PERF=" + perf.string()});
    ASSERT_TRUE(r.Exited(0));
    std::vector<int> wipeFrames;
    for (const std::string& tag : PerfTags(perf)) {
        if (tag == "cycleStart") wipeFrames.push_back(0);
        if (tag == "T" && !wipeFrames.empty()) ++wipeFrames.back();
    }
    const std::vector<int> expected = {0, 70, 70, 34, 70, 70, 70, 70, 70, 70, 70, 70};
    EXPECT_EQ(wipeFrames, expected);
}

TEST(HeadlessShow, SnapshotsOfEveryScene) {
    TempDir tmp;
    const fs::path dir = tmp / "shots";
    ChildResult r = RunTxm({"--snap", dir.string(), "--at", "1", "--grid", "20x6", "--bars", "2"});
    EXPECT_TRUE(r.Exited(0));
    // Ten frames a second: wire is playing at 1.00 s after its opening fade;
    // the later windows of 2.742857 s start between two frames.
    EXPECT_EQ(r.err,
              "snapshot wire at 1.00 s\nsnapshot orb at 1.06 s\n"
              "snapshot hexlat at 1.01 s\nsnapshot hive at 1.07 s\n"
              "snapshot iris at 1.03 s\nsnapshot honey at 1.09 s\n"
              "snapshot cellsurf at 1.04 s\nsnapshot cryo at 1.00 s\n"
              "snapshot comb at 1.06 s\nsnapshot conduit at 1.01 s\n"
              "snapshot orb_cells at 1.07 s\nsnapshot inversion at 1.03 s\n");
    for (const std::string& name : kRoster) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> rgba;
        int w = 0, h = 0;
        ASSERT_TRUE(LoadImageRgba(dir / (name + ".png"), rgba, w, h));
        EXPECT_EQ(w, 40);
        EXPECT_EQ(h, 24);
        const std::string vt = ReadTextFile(dir / (name + ".vt"));
        EXPECT_EQ(vt.substr(0, 3), "\033[H");
        EXPECT_EQ(vt.substr(vt.size() - 5), "\033[0m\n");
    }
}

// How far one picture is from another: the share of dots where some
// channel differs by more than 8 steps, and the mean absolute difference
// per channel, in steps.
struct PictureDistance {
    double farShare = 1.0;
    double meanSteps = 255.0;
};

PictureDistance Distance(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    PictureDistance d;
    if (a.size() != b.size() || a.empty()) return d;
    size_t far = 0, dots = a.size() / 4;
    double sum = 0;
    for (size_t i = 0; i < dots; ++i) {
        int most = 0;
        for (size_t k = 0; k < 3; ++k) {
            const int step = std::abs(int(a[4 * i + k]) - int(b[4 * i + k]));
            most = std::max(most, step);
            sum += step;
        }
        far += most > 8;
    }
    d.farShare = double(far) / double(dots);
    d.meanSteps = sum / double(3 * dots);
    return d;
}

TEST(HeadlessShow, PackedShadersDrawWhatThePlainFormsDraw) {
    // Every scene at several times, once through the shaders' fast forms
    // and once through their plain one-dot forms: float arithmetic may move
    // a few dots, never the picture.
#ifdef TXM_SANITIZED
    GTEST_SKIP() << "the plain forms take minutes under the sanitizers; the release build checks";
#endif
    TempDir tmp;
    for (const char* at : {"1", "5", "9"}) {
        const fs::path fast = tmp / "fast", plain = tmp / "plain";
        const std::vector<std::string> args = {"--at", at, "--grid", "40x12"};
        auto snap = [&](const fs::path& dir, std::vector<std::string> env) {
            std::vector<std::string> all = {"--snap", dir.string()};
            all.insert(all.end(), args.begin(), args.end());
            return RunTxm(all, env);
        };
        ASSERT_TRUE(snap(fast, {}).Exited(0));
        ASSERT_TRUE(snap(plain, {"TXM_PLAIN=1"}).Exited(0));
        for (const std::string& name : kRoster) {
            SCOPED_TRACE(name + " at " + at);
            std::vector<uint8_t> a, b;
            int w = 0, h = 0;
            ASSERT_TRUE(LoadImageRgba(fast / (name + ".png"), a, w, h));
            ASSERT_TRUE(LoadImageRgba(plain / (name + ".png"), b, w, h));
            const PictureDistance d = Distance(a, b);
            std::printf("%-10s t=%s  %6.3f %% of dots off by more than 8, mean %.4f steps\n",
                        name.c_str(), at, 100.0 * d.farShare, d.meanSteps);
            EXPECT_LE(d.farShare, 0.01);
            EXPECT_LT(d.meanSteps, 1.0);
        }
    }
}

TEST(CommandLine, HelpAndVersionGoToStandardOutput) {
    struct Case {
        std::vector<std::string> args;
        const char* start;
    };
    const Case cases[] = {
        {{"--help"}, "usage: txm [options]\n"},
        {{"-h"}, "usage: txm [options]\n"},
        {{"--scene", "wire", "--render", "64x64", "--help"}, "usage: txm [options]\n"},
        {{"--version"}, "txm "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const ChildResult r = RunTxm(c.args);
        EXPECT_TRUE(r.Exited(0));
        EXPECT_EQ(r.out.rfind(c.start, 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
    }
    // The usage text names where the data lives, and every option.
    const std::string usage = RunTxm({"--help"}).out;
    EXPECT_NE(usage.find((SelfDir() / "data").string()), std::string::npos) << usage;
    for (const char* option : {"--scene", "--bars", "--nested", "--grid", "--dot", "--fps",
                               "--render", "--snap", "--at", "--export", "--version"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

TEST(HeadlessShow, ProgressShowsWhileStandardErrorIsATerminal) {
    // Standard error on the terminal, the video thrown away. (On a pipe the
    // other tests see standard error carry nothing but its messages.)
    PtyChild child([](PtyChild& self) {
        self.Exec({"/bin/sh", "-c",
                   "exec \"$0\" --scene wire --bars 2 --grid 16x9 --render 32x36 --fps 10 "
                   "2>&1 >/dev/null",
                   TxmPath()},
                  {kNoSound});
    });
    const int64_t frames = ExpectedFrames(10, 2, 1, true);
    const std::string total = std::to_string(frames);
    ASSERT_TRUE(child.ReadUntilContains("rendered " + total + " frames", 20000)) << child.Seen();
    EXPECT_TRUE(WIFEXITED(child.Wait()));
    const std::string& seen = child.Seen();
    const size_t first =
        seen.find("\r\033[Kframe 1 of " + total + ", " + std::to_string(100 / frames) + " %, ");
    ASSERT_NE(first, std::string::npos) << seen;
    EXPECT_NE(seen.find(" gone, ", first), std::string::npos) << seen;
    EXPECT_NE(seen.find(" left", first), std::string::npos) << seen;
    // The last state stays, ended by a line end, before the closing message.
    const size_t last = seen.find("\r\033[Kframe " + total + " of " + total + ", 100 %, ");
    ASSERT_NE(last, std::string::npos) << seen;
    EXPECT_NE(seen.find(" gone\r\nrendered " + total + " frames", last), std::string::npos) << seen;
}

TEST(HeadlessShow, UnknownSceneListsTheRoster) {
    ChildResult r = RunTxm({"--scene", "orbx", "--render", "64x64"});
    EXPECT_TRUE(r.Exited(2));
    std::string expected = "unknown scene 'orbx'. try one of:\n";
    for (const std::string& name : kRoster) expected += "  " + name + "\n";
    EXPECT_EQ(r.err, expected + "rendered 0 frames\n");
    EXPECT_EQ(r.out, "");
}

TEST(HeadlessShow, AFullDiskStopsTheRenderWithAnError) {
    ChildResult r = RunInChild([] {
        if (!freopen("/dev/full", "w", stdout)) return 99;
        const std::string txm = TxmPath();
        execl(txm.c_str(), txm.c_str(), "--grid", "40x12", "--render", "320x200", "--scene", "orb",
              nullptr);
        return 127;
    });
    EXPECT_TRUE(r.Exited(1));
    EXPECT_EQ(r.err, "txm: the video stream could not be written: No space left on device\n");
}

TEST(HeadlessShow, OversizedRunsEndWithStatus2) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--render", "100000x100000"},
         "txm: a 240x67 cell grid drawn into 100000x100000 pixels is too large to render\n"},
        {{"--render", "640x360", "--grid", "100000x100000"},
         "txm: a 100000x100000 cell grid drawn into 640x360 pixels is too large to render\n"},
        {{"--snap", "/nonexistent/shots", "--grid", "100000x100000"},
         "txm: a 100000x100000 cell grid is too large to render\n"},
        // A frame period that rounds to 0 would never move the clock.
        {{"--render", "64x36", "--fps", "2000001"},
         "txm: at most 2000000 frames per second can be rendered, not 2000001\n"},
        // Scene lengths the timeline cannot count, in every mode.
        {{"--render", "64x36", "--bars", "inf"},
         "txm: --bars takes at most 1000000 bars a scene\n"},
        {{"--scene", "orb", "--bars", "1e7"}, "txm: --bars takes at most 1000000 bars a scene\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args.back());
        ChildResult r = RunTxm(c.args);
        EXPECT_TRUE(r.Exited(2));
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.message);
    }
}

namespace {

// The number of cell rows of the last whole scene frame in s after offset,
// or 0 when there is none.
int LastFrameRows(const std::string& s, size_t offset) {
    size_t begin = s.rfind(kFrameStart);
    if (begin == std::string::npos || begin < offset) return 0;
    size_t end = s.find("\033[?2026l", begin);
    if (end == std::string::npos) {
        begin = begin == 0 ? std::string::npos : s.rfind(kFrameStart, begin - 1);
        if (begin == std::string::npos || begin < offset) return 0;
        end = s.find("\033[?2026l", begin);
    }
    return int(std::count(s.begin() + long(begin), s.begin() + long(end), '\n')) + 1;
}

}  // namespace

TEST(ShowInATerminal, QuitOnTheLoadingScreenRestoresTheTerminal) {
    PtyChild child([](PtyChild& self) { self.Exec({TxmPath(), "--nested"}, {kNoSound}); }, 100, 30);
    // The loading screen's first frame clears the screen and draws the
    // artwork's top edge.
    ASSERT_TRUE(child.ReadUntilContains("\u2554\u2550\u2550", 10000)) << child.Seen();
    child.Type("\x03");
    const int status = child.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    child.ReadUntilContains(kRestore, 2000);
    EXPECT_EQ(child.Seen().substr(child.Seen().size() - kRestore.size()), kRestore);
    EXPECT_EQ(child.Settings().c_lflag, child.Original().c_lflag);
    // No silent-show note: the run ended before the soundtrack would start.
    EXPECT_EQ(child.Errors(), "");
}

TEST(ShowInATerminal, ResizingWhilePlayingReconfiguresOncePerSize) {
    TempDir tmp;
    const fs::path perf = tmp / "perf.csv";
    PtyChild child(
        [&](PtyChild& self) {
            self.Exec({TxmPath(), "--scene", "orb"}, {"TXM_PERF=" + perf.string(), kNoSound});
        },
        30, 8);
    ASSERT_TRUE(
        child.ReadUntil([](const std::string& s) { return LastFrameRows(s, 0) == 8; }, 20000));
    for (auto [cols, rows] : {std::pair{40, 10}, std::pair{24, 6}}) {
        const size_t offset = child.Seen().size();
        child.Resize(cols, rows);
        EXPECT_TRUE(child.ReadUntil(
            [&, rows = rows](const std::string& s) { return LastFrameRows(s, offset) == rows; },
            10000))
            << cols << "x" << rows;
    }
    child.Type("\x1b");
    EXPECT_EQ(child.Wait(), 0);
    const std::vector<std::string> tags = PerfTags(perf);
    EXPECT_EQ(std::count(tags.begin(), tags.end(), "playInit"), 3);
    EXPECT_EQ(std::count(tags.begin(), tags.end(), "preload"), 1);
    // Every frame but the one the quit key cut short is logged.
    EXPECT_GE(std::count(tags.begin(), tags.end(), "P"), 2);
}

TEST(ShowInATerminal, AZeroSizedTerminalDrawsNothingUntilItHasASize) {
    PtyChild child(
        [](PtyChild& self) {
            self.Exec({TxmPath(), "--scene", "orb_cells"}, {kNoSound});
        },
        0, 0);
    // Settling takes a third of a second; then the scene waits for a size.
    child.ReadUntil([](const std::string&) { return false; }, 1500);
    EXPECT_EQ(child.Seen(), "\033[?1049h\033[?25l");
    child.Resize(20, 5);
    EXPECT_TRUE(
        child.ReadUntil([](const std::string& s) { return LastFrameRows(s, 0) == 5; }, 10000));
    child.Type("\x03");
    EXPECT_EQ(child.Wait(), 0);
}

TEST(ShowInATerminal, AShortShowPlaysToTheEndAndNotesTheSilence) {
    PtyChild child(
        [](PtyChild& self) {
            self.Exec({TxmPath(), "--bars", "0.5"}, {kNoSound});
        },
        60, 16);
    // Twelve half-bar windows take under ten seconds; the rest of the wait
    // is room for the loading screen in the sanitizer builds.
    ASSERT_TRUE(child.ReadUntilContains(kRestore, 90000));
    const int status = child.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(child.Errors(), kSilentNote);
    // The last frame before the restore is the black one.
    const std::string& seen = child.Seen();
    const size_t last = seen.rfind(kFrameStart);
    ASSERT_NE(last, std::string::npos);
    EXPECT_NE(seen.find("\033[48;2;0;0;0m", last), std::string::npos);
    EXPECT_EQ(seen.find("\033[38;2;", last), std::string::npos);
}
