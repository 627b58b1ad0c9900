// Scene playback, the preload worker and the loading screen drivers.
#include <algorithm>
#include <string>

#include "app/player.h"
#include "headless/headless.h"
#include "loader/loader.h"
#include "music/audio.h"
#include "music/music.h"
#include "platform/perf.h"
#include "platform/platform.h"
#include "platform/terminal.h"
#include "render/transition.h"

namespace {

// The loading screen's frame period, about 30 frames a second.
constexpr int64_t kLoaderFrameUs = 33000;
constexpr int64_t kLoaderFadeUs = 700000;
constexpr int kLoaderHoldFrames = 12;  // about 0.4 s at full opacity once done

// The phases only move forward; FadeOut and Done share one opacity formula, and the loop ends on
// the first Done frame.
enum class LoaderPhase { FadeIn, Loading, Hold, FadeOut, Done };

// Runs on the worker thread in three passes: configure every grid, run the prewarm steps, build
// the masks. Each pass checks cancel before each step and sets label first, so the screen names
// the step under way. Only the first and third passes count in done, so done reaches entries plus
// wipeCount, the total Prepare passes, unless the run is cancelled.
void PreloadWork(const ShowSpec& spec, int cols, int rows, int wipeCount, PreloadStatus& status) {
    const bool octants = TermOctants();
    for (const ShowEntry& e : spec.entries) {
        if (status.cancel) break;
        status.label = e.name;
        const int64_t t = PerfNowUs();
        ConfigureGrid(*e.scene, cols, rows, octants);
        PerfEvent("preload", PerfNowUs() - t);
        ++status.done;
    }
    // Prewarm steps leave done unchanged, so the bar holds at the entry count while they run; a
    // scene with a null label has no step.
    for (const ShowEntry& e : spec.entries) {
        const char* label = e.scene->PrewarmLabel();
        if (!label || status.cancel) continue;
        status.label = label;
        const int64_t t = PerfNowUs();
        e.scene->Prewarm();
        PerfEvent("prewarm", PerfNowUs() - t);
    }
    // g_wipeMasks must already hold wipeCount masks. Each is built at dot resolution (2 x 4 dots
    // per cell), and the last argument differs per mask: 3.0 for the first, 4.7 for the second.
    for (int i = 0; i < wipeCount && !status.cancel; ++i) {
        const WipeShader& wipe = spec.wipeShaders[size_t(i)];
        status.label = wipe.name;
        const int64_t t = PerfNowUs();
        BuildWipeMask(wipe.fn, g_wipeMasks[size_t(i)], 2 * cols, 4 * rows, wipe.resolutionDivisor,
                      float(i) * 1.7f + 3.0f);
        PerfEvent("wipeMask", PerfNowUs() - t);
        ++status.done;
    }
    // The label is cleared before finished is set, so a finished worker never leaves a stale
    // label.
    status.label = nullptr;
    status.finished = true;
}

}  // namespace

KeysRead ReadKeys(Scene* scene) {
    // The whole burst: a quit typed after a space must not wait a frame, and
    // the spaces of one burst skip once.
    KeysRead read = KeysRead::None;
    KeyEvent ev;
    while (TermReadKey(ev)) {
        if (ev.kind == KeyKind::Quit) return KeysRead::Quit;
        if (ev.kind == KeyKind::Skip) {
            // Without g_spaceSkips a space is swallowed and never reaches the scene.
            if (g_spaceSkips) read = KeysRead::Skip;
            continue;
        }
        // With no scene (the loading screen) other keys are dropped.
        if (scene) scene->OnKey(ev.code);
    }
    return read;
}

KeysRead WaitAndReadKeys(int64_t deadlineUs, Scene* scene) {
    // Until the deadline as the clock reads now: the frame's own work has
    // already used part of the period.
    const int64_t waitUs = std::max<int64_t>(deadlineUs - NowUs(), 0);
    // The wait is truncated to whole milliseconds (1999 µs waits 1 ms); nothing is read when no
    // input arrives.
    if (!TermWaitInput(unsigned(waitUs / 1000))) return KeysRead::None;
    return ReadKeys(scene);
}

bool PlayScene(Scene& scene, unsigned lengthMs, float timeOffset, int64_t startUs, int64_t endUs) {
    const int64_t localStart = NowUs();
    int64_t deadline = localStart;
    int lastCols = -1, lastRows = -1;
    std::string text;
    for (;;) {
        const int64_t now = NowUs();
        // endUs wins over lengthMs; with both 0 only a skip, a quit or a lost terminal ends play.
        if (endUs != 0 ? now >= endUs
                       : lengthMs != 0 && now - localStart >= int64_t(lengthMs) * 1000) {
            return false;
        }
        int cols = 0, rows = 0;
        // A terminal that cannot report its size is gone, which ends the run.
        if (!TermSize(cols, rows)) return true;
        if (cols <= 0 || rows <= 0) {
            // Nothing to draw on: wait for a size, still answering keys.
            AudioPoll();
            TermWaitInput(33);
            if (ReadKeys(&scene) == KeysRead::Quit) return true;
            continue;
        }
        // Also runs on the first frame, since lastCols starts at -1.
        if (cols != lastCols || rows != lastRows) {
            const int64_t t = PerfNowUs();
            ConfigureGrid(scene, cols, rows, TermOctants());
            PerfEvent("playInit", PerfNowUs() - t);
            lastCols = cols;
            lastRows = rows;
        }
        // With startUs the time counts from the window's start, so a scene entered through a wipe
        // continues from the wipe's time.
        const double t = startUs != 0 ? double(now - startUs) / 1e6
                                      : double(now - localStart) / 1e6 + timeOffset;
        const int64_t renderStart = PerfNowUs();
        scene.Frame(text, float(t));
        if (HeadlessActive()) HeadlessSnapTake(scene, text.data(), text.size(), float(t));
        const int64_t writeStart = PerfNowUs();
        TermWrite(text.data(), text.size());
        const int64_t latencyAt = PerfNowUs();
        MusicSetFrameLatency(float(double(NowUs() - now) / 1e6));

        // The deadline moves on from the previous one to keep a steady cadence, but never falls
        // behind now: a 50 ms frame with a 33 ms delay waits not at all, rather than rushing the
        // next frames to catch up.
        deadline = std::max(deadline + int64_t(scene.FrameDelayMs()) * 1000, NowUs());
        AudioPoll();
        const KeysRead keys = WaitAndReadKeys(deadline, &scene);
        if (keys == KeysRead::Quit) return true;
        // Timings are recorded for every frame that does not end in a quit, including one that
        // ends in a skip.
        PerfFrame("P", writeStart - renderStart, latencyAt - writeStart, PerfNowUs() - latencyAt,
                  int64_t(text.size()), 0, 0);
        if (keys == KeysRead::Skip) return false;
    }
}

std::thread PreloadScenes(const ShowSpec& spec, int cols, int rows, int wipeCount,
                          PreloadStatus& status) {
    // spec and status go by reference, so both must outlive the thread; the loading screen
    // functions join it.
    return std::thread(PreloadWork, std::cref(spec), cols, rows, wipeCount, std::ref(status));
}

bool RunLoadingScreen(const LoadArt& art, int cols, int rows, PreloadStatus& status, int total,
                      std::thread& worker) {
    LoadScreen screen(art, TermOctants());
    const int64_t t0 = NowUs();
    int64_t deadline = t0, previous = t0, fadeStart = 0;
    int hold = kLoaderHoldFrames;
    LoaderPhase phase = LoaderPhase::FadeIn;
    bool quit = false;
    std::string text;
    while (!quit) {
        const int64_t now = NowUs();
        const float dt = float(double(now - previous) / 1e6);
        previous = now;
        // done is read once, so the bar and the count agree within a frame.
        const int done = status.done;
        const char* label = nullptr;
        float opacity = 1.0f;
        switch (phase) {
            case LoaderPhase::FadeIn:
                // Linear: 350 ms in gives 0.5.
                opacity = float(double(now - t0) / kLoaderFadeUs);
                if (opacity >= 1.0f) {
                    phase = LoaderPhase::Loading;
                    opacity = 1.0f;
                }
                label = status.label;
                break;
            case LoaderPhase::Loading:
                // Waits for both the worker and the screen's animation; the label shows until
                // then.
                if (status.finished && screen.Settled()) {
                    phase = LoaderPhase::Hold;
                } else {
                    label = status.label;
                }
                break;
            case LoaderPhase::Hold:
                // Twelve frames at full opacity with no label, then the fade out starts from this
                // frame's time.
                if (--hold <= 0) {
                    fadeStart = now;
                    phase = LoaderPhase::FadeOut;
                }
                break;
            case LoaderPhase::FadeOut:
            case LoaderPhase::Done:
                opacity = 1.0f - float(double(now - fadeStart) / kLoaderFadeUs);
                if (opacity <= 0.0f) {
                    opacity = 0.0f;
                    phase = LoaderPhase::Done;
                }
                break;
        }
        screen.Frame(cols, rows, total > 0 ? float(done) / float(total) : 1.0f, label, done, total,
                     opacity, dt, text);
        TermWrite(text.data(), text.size());
        // The fully transparent frame is written before leaving, without a wait.
        if (phase == LoaderPhase::Done) break;
        deadline = std::max(deadline + kLoaderFrameUs, NowUs());
        quit = WaitAndReadKeys(deadline, nullptr) == KeysRead::Quit;
    }
    // The worker sees cancel only between steps, so the join waits for the step under way.
    status.cancel = quit;
    worker.join();
    return quit;
}

LoaderFrame HeadlessLoaderFrame(double e, int total, int entries) {
    // The default frame is full progress with no label; it is kept from 3.1 s, where q reaches 1,
    // to 3.3 s.
    LoaderFrame f{1.0f, 1.0f, total, -1};
    if (e < 0.7) {
        f = {float(e / 0.7), 0.0f, 0, entries > 0 ? 0 : -1};
    } else if (e < 3.3) {
        const double q = (e - 0.7) / 2.4;
        if (q < 1.0) {
            f.progress = float(q);
            // Rounded: a total of 10 at q = 0.25 gives 3.
            f.done = int(total * q + 0.5);
            // done also counts masks, so the label stops at the last entry.
            if (entries > 0) f.labelEntry = std::min(f.done, entries - 1);
        }
    } else {
        // Opacity falls from 1 at 3.3 s to 0.5 at 3.65 s and 0 at 4 s, where the loop stops.
        f.opacity = float(1.0 - (e - 3.3) / 0.7);
    }
    return f;
}

void RunHeadlessLoadingScreen(const LoadArt& art, const ShowSpec& spec, int cols, int rows,
                              int total, std::thread& worker) {
    // Joining first means the frames depend only on elapsed time, never on how fast the worker
    // ran.
    worker.join();
    LoadScreen screen(art, TermOctants());
    const int64_t t0 = NowUs();
    std::string text;
    for (int64_t previous = t0;;) {
        const int64_t now = NowUs();
        const double e = double(now - t0) / 1e6;
        // With the clock virtual when headless, the loop's frame count is set by the frame period
        // alone, for example 240 frames at 60 fps.
        if (now - t0 >= kHeadlessLoaderUs) break;
        const float dt = float(double(now - previous) / 1e6);
        previous = now;
        const LoaderFrame f = HeadlessLoaderFrame(e, total, int(spec.entries.size()));
        const char* label = f.labelEntry >= 0 ? spec.entries[size_t(f.labelEntry)].name : nullptr;
        screen.Frame(cols, rows, f.progress, label, f.done, total, f.opacity, dt, text);
        TermWrite(text.data(), text.size());
    }
}
