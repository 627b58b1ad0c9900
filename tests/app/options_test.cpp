/*
 * Tests how ParseOptions reads an argument list into Options and how ChooseRunMode picks a mode
 * from the result. Each table case parses its words, checks every field against the defaults with
 * a few changed, then checks the mode. The cases pin the order in which modes win: help over
 * snapshot and render, export over snapshot and render, snapshot over render. They also pin that
 * render and snapshot fall back to play-in-place when the frame rate, dot size or grid is not
 * positive.
 */
#include "app/options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The program name goes first because ParseOptions takes a count and array like main's; args is a
// copy, so the caller's list is unchanged.
Options Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "txm");
    return ParseOptions(int(args.size()), args.data());
}

// The defaults with a few fields changed.
Options With(const std::function<void(Options&)>& change) {
    Options o;
    change(o);
    return o;
}

// Fields are compared one at a time so that a failure names the field that differs.
void ExpectSame(const Options& got, const Options& want) {
    EXPECT_EQ(got.playInPlace, want.playInPlace);
    EXPECT_EQ(got.gridCols, want.gridCols);
    EXPECT_EQ(got.gridRows, want.gridRows);
    EXPECT_EQ(got.dotPx, want.dotPx);
    EXPECT_EQ(got.fps, want.fps);
    EXPECT_EQ(got.snapAt, want.snapAt);
    EXPECT_EQ(got.outW, want.outW);
    EXPECT_EQ(got.outH, want.outH);
    EXPECT_EQ(got.snapDir, want.snapDir);
    EXPECT_EQ(got.sceneName, want.sceneName);
    EXPECT_EQ(got.bars, want.bars);
    EXPECT_EQ(got.exportFile, want.exportFile);
    EXPECT_EQ(got.help, want.help);
    EXPECT_EQ(got.version, want.version);
}

}  // namespace

// With no arguments nothing asks to play in place, so the mode is Bootstrap.
TEST(CommandLine, DefaultsBeforeAnyArgument) {
    Options o = Parse({});
    EXPECT_FALSE(o.playInPlace);
    EXPECT_EQ(o.gridCols, 240);
    EXPECT_EQ(o.gridRows, 67);
    EXPECT_EQ(o.dotPx, 4);
    EXPECT_EQ(o.fps, 60);
    EXPECT_EQ(o.snapAt, 6.0f);
    EXPECT_EQ(o.outW, 0);
    EXPECT_EQ(o.outH, 0);
    EXPECT_FALSE(o.snapDir);
    EXPECT_FALSE(o.sceneName);
    EXPECT_EQ(o.bars, 0.0);
    EXPECT_EQ(ChooseRunMode(o), RunMode::Bootstrap);
}

TEST(CommandLine, ParsingAndRunModes) {
    struct Case {
        const char* what;
        std::vector<const char*> args;
        Options expected;
        RunMode mode;
    };
    const Case cases[] = {
        {"nested plays in place",
         {"--nested"},
         With([](Options& o) { o.playInPlace = true; }),
         RunMode::PlayInPlace},
        {"render alone streams at the default grid",
         {"--render", "640x360"},
         With([](Options& o) {
             // --render also turns on play-in-place, so the size alone picks HeadlessRender.
             o.playInPlace = true;
             o.outW = 640;
             o.outH = 360;
         }),
         RunMode::HeadlessRender},
        {"render with one number plays in place",
         {"--render", "640"},
         With([](Options& o) { o.playInPlace = true; }),
         RunMode::PlayInPlace},
        {"render with a capital X is unreadable",
         {"--render", "640X360"},
         With([](Options& o) { o.playInPlace = true; }),
         RunMode::PlayInPlace},
        {"render values skip blanks and ignore the tail",
         {"--render", " 320x 200px"},
         With([](Options& o) {
             // Leading blanks before each number are skipped and the trailing "px" is dropped,
             // giving 320 and 200.
             o.playInPlace = true;
             o.outW = 320;
             o.outH = 200;
         }),
         RunMode::HeadlessRender},
        {"render needs a positive frame rate",
         {"--render", "640x360", "--fps", "0"},
         With([](Options& o) {
             // The size is still stored, but a frame rate of 0 makes the mode fall back to
             // PlayInPlace.
             o.playInPlace = true;
             o.outW = 640;
             o.outH = 360;
             o.fps = 0;
         }),
         RunMode::PlayInPlace},
        {"render needs a positive dot size",
         {"--dot", "-2", "--render", "640x360"},
         With([](Options& o) {
             // The dot size is stored as read, even at -2; the mode then refuses to render.
             o.playInPlace = true;
             o.outW = 640;
             o.outH = 360;
             o.dotPx = -2;
         }),
         RunMode::PlayInPlace},
        {"snapshots at a time",
         {"--snap", "shots", "--at", "2.5", "--grid", "120x34"},
         With([](Options& o) {
             o.playInPlace = true;
             o.snapDir = "shots";
             o.snapAt = 2.5f;
             o.gridCols = 120;
             o.gridRows = 34;
         }),
         RunMode::Snapshot},
        {"snapshots win over rendering",
         {"--render", "640x360", "--snap", "shots"},
         With([](Options& o) {
             o.playInPlace = true;
             o.outW = 640;
             o.outH = 360;
             o.snapDir = "shots";
         }),
         RunMode::Snapshot},
        {"snapshots need a positive grid",
         {"--snap", "shots", "--grid", "0x0"},
         With([](Options& o) {
             // Both grid sides are 0, so the snapshot mode is refused and the run plays in place.
             o.playInPlace = true;
             o.snapDir = "shots";
             o.gridCols = 0;
             o.gridRows = 0;
         }),
         RunMode::PlayInPlace},
        {"a grid alone leaves the bootstrap",
         {"--grid", "120x40"},
         With([](Options& o) {
             // --grid does not set playInPlace, so the mode stays Bootstrap.
             o.gridCols = 120;
             o.gridRows = 40;
         }),
         RunMode::Bootstrap},
        {"a half-read grid is 0x0",
         {"--grid", "120x"},
         With([](Options& o) { o.gridCols = o.gridRows = 0; }),
         RunMode::Bootstrap},
        {"a value-taking option last is ignored", {"--fps"}, Options{}, RunMode::Bootstrap},
        {"a scene last is ignored too",
         {"--nested", "--scene"},
         With([](Options& o) { o.playInPlace = true; }),
         RunMode::PlayInPlace},
        {"names are case-sensitive: --Scene and its value are stray words",
         {"--Scene", "orb"},
         Options{},
         RunMode::Bootstrap},
        {"a stray word before an option does not eat it",
         {"orb", "--scene", "wire"},
         With([](Options& o) {
             // The stray word is skipped on its own, so the --scene after it still takes "wire".
             o.playInPlace = true;
             o.sceneName = "wire";
         }),
         RunMode::PlayInPlace},
        {"the later option wins",
         {"--fps", "30", "--fps", "24", "--dot", "2", "--dot", "3"},
         With([](Options& o) {
             // Each repeat overwrites the field, so 24 and 3 are kept.
             o.fps = 24;
             o.dotPx = 3;
         }),
         RunMode::Bootstrap},
        {"numbers read like the C library",
         {"--fps", "  25fps", "--dot", "x", "--at", "1e1s"},
         With([](Options& o) {
             // Numbers are read from their start: "  25fps" gives 25, "x" gives 0, and "1e1s"
             // gives 10.
             o.fps = 25;
             o.dotPx = 0;
             o.snapAt = 10.0f;
         }),
         RunMode::Bootstrap},
        {"huge numbers saturate",
         {"--fps", "99999999999999999999", "--grid", "-99999999999x5"},
         With([](Options& o) {
             // A value past the int range is clamped: the 20-digit rate becomes INT_MAX and
             // -99999999999 becomes INT_MIN, while 5 is read normally.
             o.fps = INT_MAX;
             o.gridCols = INT_MIN;
             o.gridRows = 5;
         }),
         RunMode::Bootstrap},
        {"bars set play-in-place even at 0",
         {"--bars", "0"},
         With([](Options& o) { o.playInPlace = true; }),
         RunMode::PlayInPlace},
        {"bars keep their fraction",
         {"--bars", "-2.5"},
         With([](Options& o) {
             // bars holds a fraction, and a negative one is kept as given.
             o.playInPlace = true;
             o.bars = -2.5;
         }),
         RunMode::PlayInPlace},
        {"at without snap changes only the time",
         {"--at", "3"},
         With([](Options& o) { o.snapAt = 3.0f; }),
         RunMode::Bootstrap},
        {"help wins over every mode",
         {"--render", "640x360", "-h", "--snap", "shots"},
         With([](Options& o) {
             // The short -h sets help while the fields around it are still read, and Help decides
             // the mode.
             o.playInPlace = true;
             o.outW = 640;
             o.outH = 360;
             o.snapDir = "shots";
             o.help = true;
         }),
         RunMode::Help},
        {"version takes no value",
         {"--version", "--fps", "30"},
         With([](Options& o) {
             // --version does not consume the next word, so --fps 30 is still read as an option.
             o.version = true;
             o.fps = 30;
         }),
         RunMode::Version},
        {"help as an option's value is that value",
         {"--scene", "--help"},
         With([](Options& o) {
             // A value-taking option takes the next word even when it looks like an option.
             o.playInPlace = true;
             o.sceneName = "--help";
         }),
         RunMode::PlayInPlace},
        {"export wins over snapshots and rendering",
         {"--snap", "shots", "--export", "show.mp4", "--render", "640x360"},
         With([](Options& o) {
             // The snapshot directory and render size are still stored, but Export decides the
             // mode.
             o.playInPlace = true;
             o.snapDir = "shots";
             o.exportFile = "show.mp4";
             o.outW = 640;
             o.outH = 360;
         }),
         RunMode::Export},
        {"an empty scene name is still a name",
         {"--scene", ""},
         With([](Options& o) {
             // An empty value still counts as a scene name and turns on play-in-place.
             o.playInPlace = true;
             o.sceneName = "";
         }),
         RunMode::PlayInPlace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Options o = Parse(c.args);
        ExpectSame(o, c.expected);
        EXPECT_EQ(ChooseRunMode(o), c.mode);
    }
}

// NaN never equals itself, so this case cannot go through ExpectSame and checks the field with
// isnan.
TEST(CommandLine, BarsThatAreNotANumberStayUnreadable) {
    Options o = Parse({"--bars", "nan"});
    EXPECT_TRUE(o.playInPlace);
    EXPECT_TRUE(std::isnan(o.bars));
}
