// Video export through a real ffmpeg, probed with ffprobe; and the ways it
// refuses or fails, each with one line, a non-zero status and no file left.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/child.h"

namespace fs = std::filesystem;

namespace {

bool HaveFfmpeg() {
    const std::string path = GetEnv("PATH");
    return !FindOnPath(path, "ffmpeg").empty() && !FindOnPath(path, "ffprobe").empty();
}

// What a shell command prints on standard output.
std::string Output(const std::string& command) {
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// Every file in dir, hidden ones included.
std::vector<std::string> Files(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    return names;
}

// One scene of two bars at 10 frames per second on an 80x48 picture: 4 s of
// loading screen (40 frames), then 2 bars of 175 bpm (28 frames), the music
// from frame 40.
const std::vector<std::string> kShort = {"--scene", "wire",  "--bars", "2",     "--grid",
                                         "20x6",    "--dot", "2",      "--fps", "10"};
constexpr int kFrames = 68, kShowStartFrame = 40;

}  // namespace

TEST(Export, VideoAndSoundInStepForEachFormat) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (make test installs it)";
    TempDir tmp;
    struct Case {
        const char* file;
        const char* video;
        const char* audio;  // none for a gif
    };
    for (const Case& c : {Case{"show.mp4", "h264", "aac"}, Case{"show.webm", "vp9", "opus"},
                          Case{"show.gif", "gif", nullptr}}) {
        SCOPED_TRACE(c.file);
        const fs::path file = tmp / c.file;
        std::vector<std::string> args = kShort;
        args.insert(args.begin(), {"--export", file.string()});
        const ChildResult r = RunTxm(args);
        ASSERT_TRUE(r.Exited(0)) << r.err;
        EXPECT_EQ(r.err,
                  "exported " + std::to_string(kFrames) + " frames to " + file.string() + "\n");
        EXPECT_EQ(Files(tmp.path()).size(), 1u);  // nothing hidden left beside it
        const std::string streams = Output(
            "ffprobe -v error -count_frames -show_entries "
            "stream=codec_type,codec_name,width,height,nb_read_frames -of csv=p=0 '" +
            file.string() + "'");
        std::string want = std::string(c.video) + ",video,80,48," + std::to_string(kFrames) + "\n";
        EXPECT_EQ(streams.substr(0, streams.find('\n') + 1), want) << streams;
        if (!c.audio) {
            EXPECT_EQ(streams.find("audio"), std::string::npos) << streams;
            fs::remove(file);
            continue;
        }
        EXPECT_NE(streams.find(std::string(c.audio) + ",audio"), std::string::npos) << streams;
        // The music is silent until the show starts, and sounds from there.
        const std::string pcm =
            Output("ffmpeg -v error -i '" + file.string() + "' -f s16le -ac 1 -ar 10000 -");
        const size_t samples = pcm.size() / 2;
        EXPECT_NEAR(double(samples), kFrames * 1000.0, 1000.0);  // 100 ms a frame, within one
        size_t first = 0;
        while (first < samples &&
               std::abs(int16_t(uint16_t(uint8_t(pcm[2 * first])) |
                                uint16_t(uint8_t(pcm[2 * first + 1]) << 8))) < 64)
            ++first;
        EXPECT_NEAR(double(first), kShowStartFrame * 1000.0, 1000.0);
        fs::remove(file);
    }
}

TEST(Export, RefusalsAndFailuresLeaveNoFile) {
    TempDir tmp;
    const fs::path fakes = tmp / "fakes";
    fs::create_directories(fakes / "failing");
    {
        std::ofstream script(fakes / "failing" / "ffmpeg");
        script
            << "#!/bin/sh\necho 'something went wrong' >&2\necho 'Unknown encoder' >&2\nexit 1\n";
    }
    fs::permissions(fakes / "failing" / "ffmpeg", fs::perms::owner_all);
    const fs::path out = tmp / "out";
    fs::create_directories(out);
    struct Case {
        const char* what;
        std::string file;
        std::string path;  // PATH for the run
        int status;
        std::string message;
    };
    const std::string realPath = GetEnv("PATH");
    const Case cases[] = {
        {"no ffmpeg on PATH", (out / "a.mp4").string(), "", 1,
         "txm: --export needs ffmpeg (Debian package ffmpeg) on PATH\n"},
        {"ffmpeg fails", (out / "b.webm").string(), (fakes / "failing").string(), 1,
         "txm: ffmpeg failed: Unknown encoder\n"},
        {"a format it cannot write", (out / "c.avi").string(), realPath, 2,
         "txm: --export writes .mp4, .webm or .gif files, not '" + (out / "c.avi").string() +
             "'\n"},
        {"a directory that is not there", (out / "missing" / "d.mp4").string(),
         (fakes / "failing").string(), 1,
         "txm: cannot write " + (out / "missing" / "d.mp4").string() +
             ": No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = kShort;
        args.insert(args.begin(), {"--export", c.file});
        const ChildResult r = RunTxm(args, {"PATH=" + c.path});
        EXPECT_TRUE(r.Exited(c.status)) << r.status;
        // Only the progress line could come before it, and standard error is no terminal.
        EXPECT_EQ(r.err, c.message);
        EXPECT_TRUE(Files(out).empty()) << Files(out)[0];
    }
}
