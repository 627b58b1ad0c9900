/*
 * Reads the command line, picks one run mode, refuses settings no run can take, and dispatches.
 * The headless modes wrap RunPlaylist between HeadlessBegin and HeadlessProgressEnd. The bootstrap
 * mode hands off to a new window and plays in place only when RunBootstrap returns -1.
 */
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/demo.h"
#include "app/export.h"
#include "app/options.h"
#include "headless/headless.h"
#include "platform/bootstrap.h"
#include "platform/platform.h"

namespace {

const char* SceneName(const Options& opt) {
    return opt.sceneName ? opt.sceneName->c_str() : nullptr;
}

// Only RenderVideo reaches this, where ChooseRunMode has already required outW and outH to be
// positive.
int TooLarge(const Options& opt) {
    std::fprintf(stderr, "txm: a %dx%d cell grid drawn into %dx%d pixels is too large to render\n",
                 opt.gridCols, opt.gridRows, opt.outW, opt.outH);
    return 2;
}

// Settings no run can take, said in one line; 0 when there are none.
int Refuse(const Options& opt, RunMode mode) {
    // isinf also catches minus infinity, which the comparison alone would let through. NaN and
    // values of zero or less pass here, and RunPlaylist then uses the default length.
    if (std::isinf(opt.bars) || opt.bars > kMaxBarsPerScene) {
        std::fprintf(stderr, "txm: --bars takes at most %.0f bars a scene\n", kMaxBarsPerScene);
        return 2;
    }
    // The frame rate cap applies only to the headless modes; play in a terminal ignores fps.
    if ((mode == RunMode::HeadlessRender || mode == RunMode::Export) && opt.fps > kHeadlessMaxFps) {
        std::fprintf(stderr, "txm: at most %d frames per second can be rendered, not %d\n",
                     kHeadlessMaxFps, opt.fps);
        return 2;
    }
    return 0;
}

int Snapshot(const Options& opt) {
    // Snapshots need no video: frames are counted at 10 per second.
    if (!HeadlessBegin(opt.gridCols, opt.gridRows, opt.dotPx, 10, 0, 0, nullptr, true)) {
        std::fprintf(stderr, "txm: a %dx%d cell grid is too large to render\n", opt.gridCols,
                     opt.gridRows);
        return 2;
    }
    HeadlessSnapConfig(opt.snapDir->c_str(), opt.snapAt);
    const int status = RunPlaylist(SceneName(opt), opt.bars);
    HeadlessProgressEnd();
    return status;
}

int RenderVideo(const Options& opt) {
    if (!HeadlessBegin(opt.gridCols, opt.gridRows, opt.dotPx, opt.fps, opt.outW, opt.outH, stdout,
                       true)) {
        return TooLarge(opt);
    }
    const int status = RunPlaylist(SceneName(opt), opt.bars);
    HeadlessProgressEnd();
    // A flush failure is reported here only when no earlier write failure was, so each failure is
    // said once.
    if (std::fflush(stdout) != 0 && !HeadlessFailed()) {
        std::fprintf(stderr, "txm: the video stream could not be written: %s\n",
                     std::strerror(errno));
        return 1;
    }
    // A failed write was reported where it happened, and ended the run.
    if (HeadlessFailed()) return 1;
    // When every write succeeded, the playlist's own status is the exit status.
    std::fprintf(stderr, "rendered %ld frames\n", long(HeadlessFrames()));
    return status;
}

constexpr const char* kUsage = R"(usage: txm [options]

A real-time audiovisual show in the terminal: twelve scenes drawn as block
glyphs in 24-bit colour, in step with a soundtrack.

  txm                       the whole show; on a graphical desktop it opens a
                            fullscreen kitty, foot or alacritty window first
  txm --scene NAME          one scene, in this terminal (an unknown NAME
                            lists the scenes)
  txm --render WxH          the show headless: raw RGB video frames of WxH
                            pixels on standard output
  txm --snap DIR [--at S]   headless: each scene at scene time S seconds
                            (default 6) as DIR/NAME.png and DIR/NAME.vt
  txm --export FILE         headless: a video file with the soundtrack,
                            .mp4, .webm or .gif (needs ffmpeg)

Options:
  --scene NAME   play only this scene
  --bars N       scene length in bars (default 8)
  --nested       play in this terminal, without opening a window
  --grid CxR     headless cell grid (default 240x67)
  --dot N        headless pixels per dot edge (default 4)
  --fps N        headless frames per second (default 60)
  --render WxH   headless picture size in pixels (an export's default: the
                 dot image at the dot size)
  --export FILE  write the show (or --scene) as a video file
  --snap DIR     headless snapshot directory
  --at S         snapshot scene time in seconds
  -h, --help     this text
  --version      the version

Keys: Esc or Ctrl-C quits; space skips ahead when one scene plays.

Environment:
  TXM_QUADRANTS=1      2x2 quadrant glyphs instead of octants
  TXM_THREADS=N        at most N render threads
  TXM_PLAIN=1          the shaders' plain one-dot forms (slower)
  TXM_TRANSITIONS=classic
                       wipes render both scenes in full
  TXM_PERF=FILE        timings of the run as CSV
  TXM_FILL_FLOOR, TXM_FILL_TINT, TXM_FILL_MATERIAL, TXM_BAND_DIM
                       the typed text's fill and band (see the README)
  TXM_AUDIO_LOG=1      the audio library's own messages

Data (pictures, sounds, text): %s
)";

int Usage() {
    // The %s in the text is filled with the data directory. The exit status is 1 when stdout
    // cannot be flushed, for example into a closed pipe.
    std::printf(kUsage, DataPath("").string().c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int Version() {
    std::printf("txm %s\n", TXM_VERSION);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const Options opt = ParseOptions(argc, argv);
    const RunMode mode = ChooseRunMode(opt);
    // Help and version skip Refuse, so they work whatever else is on the command line.
    if (mode != RunMode::Help && mode != RunMode::Version) {
        if (const int status = Refuse(opt, mode)) return status;
    }
    switch (mode) {
        case RunMode::Help:
            return Usage();
        case RunMode::Version:
            return Version();
        case RunMode::Export:
            return ExportVideo(opt);
        case RunMode::Snapshot:
            return Snapshot(opt);
        case RunMode::HeadlessRender:
            return RenderVideo(opt);
        case RunMode::PlayInPlace:
            return RunPlaylist(SceneName(opt), opt.bars);
        case RunMode::Bootstrap:
            break;
    }
    // Bootstrap is chosen only when neither --scene nor --bars was given, since both set
    // playInPlace, so the fallback plays the whole show at the default length. Any value other
    // than -1 is the exit status.
    const int status = RunBootstrap("--nested");
    return status == -1 ? RunPlaylist(nullptr, 0) : status;
}
