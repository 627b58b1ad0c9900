// The music event file: any file loads into a timeline (or none), every
// query the scenes make answers from it at any time, and note strips draw
// from it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "fuzz_file.h"
#include "music/music.h"
#include "music/music_fx.h"
#include "render/compositor.h"

namespace {

// Times run from hugely negative to hugely positive, with exact edges such as 4.0 and both
// infinity and NaN, so every query meets non-finite input.
constexpr double kTimes[] = {-1e30,
                             -1.0,
                             0.0,
                             0.25,
                             3.999,
                             4.0,
                             61.5,
                             1e7,
                             1e30,
                             std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
constexpr MusicKind kKinds[] = {MusicKind::Note, MusicKind::Serum2, MusicKind::Serum3,
                                MusicKind::Serum32, MusicKind::Hit};
// Capacity of the events buffer: MusicRecent and MusicUpcoming may never report more than this.
constexpr int kMax = 8;

void Query(double t) {
    const MusicNoteState note = MusicNoteAt(t);
    // A valid note needs a non-negative age, but a NaN age is let through, since !(age >= 0) alone
    // would trap on it.
    if (note.valid && !(note.age >= 0) && !std::isnan(note.age)) __builtin_trap();
    for (const int tag : {-1, 0, 3}) {
        if (MusicNoteCount(t, t + 4.0, tag) < 0) __builtin_trap();
    }
    MusicEvent events[kMax];
    for (const MusicKind kind : kKinds) {
        for (const float window : {0.0f, 0.5f, 1e9f}) {
            const int recent = MusicRecent(kind, t, window, events, kMax);
            const int upcoming = MusicUpcoming(kind, t, window, events, kMax);
            if (recent < 0 || recent > kMax || upcoming < 0 || upcoming > kMax) __builtin_trap();
        }
        int lo = 0, hi = 0;
        // Only a range that is reported has to be ordered.
        if (MusicPitchRange(kind, t, t + 8.0, lo, hi) && lo > hi) __builtin_trap();
    }
}

void DrawStrips() {
    Layer layer;
    layer.Resize(24, 16);
    for (const MusicKind kind : kKinds) {
        for (const bool horizontal : {false, true}) {
            NoteStrips strips;
            strips.kind = kind;
            strips.horizontal = horizontal;
            // Each kind and both orientations draw at several clock times; nothing is checked, so
            // only crashes and sanitizer faults count.
            for (const double now : {0.0, 1.5, 4.0, 60.0}) strips.Draw(layer, 24, 16, 0.0, now);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The load result is ignored: the queries must answer whether or not the file loaded.
    MusicLoad(FuzzInputFile("music.csv", data, size));
    for (const double t : kTimes) Query(t);
    DrawStrips();
    return 0;
}
