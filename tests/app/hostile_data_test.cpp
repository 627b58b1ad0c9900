// Every data file made hostile in turn: missing, empty, cut short, random
// bytes, or claiming an absurd size. The show must still play every frame,
// end with status 0 and say nothing on standard error but its closing line
// (so no sanitizer report either), and degrade as it does without the file.
//
// Each run is a copy of txm beside a data directory of links to the real
// files, one of them replaced: the data directory is found from the
// executable's own path, so a link to txm would find the real data.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/child.h"

namespace fs = std::filesystem;

namespace {

enum class Mutation {
    Missing,
    Empty,
    Truncated,        // the first half of the bytes
    RandomBytes,      // as many bytes as the file has, from a fixed seed
    PngHuge,          // IHDR claims 100000 x 100000 pixels
    PngZero,          // IHDR claims 0 x 0 pixels
    OggHuge,          // the Vorbis header claims 255 channels at 4294967295 Hz
    OggZero,          // the Vorbis header claims no channels at 0 Hz
    CsvFarLines,      // extra events at times no window reaches, and a 100000-byte line
    CsvExtremes,      // extra events at the lowest and highest pitches, extreme fields
    CsvTopPitchOnly,  // nothing but events at the highest pitch, extreme fields
    ArtLongLine,      // the artwork with a 100000-byte run of tank cells below it
};

// What a run with the file changed must show, against the run with the file
// as shipped and the run without it.
enum class Like {
    Intact,   // the same video and standard error as with the file as shipped
    Missing,  // the same as without the file
    Changed,  // a different video, or the note of a show that degrades
    Anyone,   // the content is new: the frame count alone
};

struct Case {
    Mutation mutation;
    Like like;
};

struct DataFile {
    const char* name;  // of the test
    std::string path;  // under the data directory
    std::vector<std::string> args;
    std::vector<Case> cases;   // Missing first, where others are like it
    bool exports = false;      // the run writes a video file instead of a stream
    std::string note = "";     // what a run that degrades adds on standard error
    bool releaseOnly = false;  // too slow under the sanitizers
};

// Headless arguments as small as the show allows.
const std::vector<std::string> kTiny = {"--render", "40x24", "--grid", "20x6",
                                        "--dot",    "1",     "--fps",  "10"};
constexpr const char* kMaps =
    "materials/ChristmasTreeOrnament019_256/ChristmasTreeOrnament019_256_";

std::vector<std::string> Scene(const char* scene, const char* bars) {
    std::vector<std::string> args = kTiny;
    args.insert(args.end(), {"--scene", scene, "--bars", bars});
    return args;
}

// Every broken picture draws what a missing one draws: nothing.
std::vector<Case> PngCases(Like missing = Like::Changed) {
    return {{Mutation::Missing, missing},         {Mutation::Empty, Like::Missing},
            {Mutation::Truncated, Like::Missing}, {Mutation::RandomBytes, Like::Missing},
            {Mutation::PngHuge, Like::Missing},   {Mutation::PngZero, Like::Missing}};
}

// A sprite in the one scene that shows it.
DataFile Sprite(const char* name, const char* path, const char* scene) {
    return {.name = name, .path = path, .args = Scene(scene, "0.1"), .cases = PngCases()};
}

// The typed text of orb_cells is on screen from its first frame, drawn with
// the font and filled with the material; the emission map adds nothing
// visible at this size.
DataFile Map(const char* name, const char* suffix, Like missing = Like::Changed) {
    return {.name = name,
            .path = std::string(kMaps) + suffix,
            .args = Scene("orb_cells", "0.1"),
            .cases = PngCases(missing)};
}

std::vector<DataFile> DataFiles() {
    std::vector<std::string> exported = {"--grid", "20x6",    "--dot", "1",      "--fps",
                                         "10",     "--scene", "wire",  "--bars", "0.1"};
    std::vector<std::string> show = kTiny;
    show.insert(show.end(), {"--bars", "0.1"});
    return {
        // A headless render only reads the soundtrack's header; an export
        // decodes all of it. A soundtrack cut short still plays what is left.
        {.name = "Soundtrack",
         .path = "tune.ogg",
         .args = exported,
         .cases = {{Mutation::Missing, Like::Changed},
                   {Mutation::Empty, Like::Missing},
                   {Mutation::Truncated, Like::Intact},
                   {Mutation::RandomBytes, Like::Missing},
                   {Mutation::OggHuge, Like::Missing},
                   {Mutation::OggZero, Like::Missing}},
         .exports = true,
         .note = "note: the run played no soundtrack, so the video is silent\n"},
        // The conduit's light follows the music from its first frame. Half the
        // file holds the first minute of the music, more than a 0.1-bar scene
        // looks at.
        {.name = "MusicEvents",
         .path = "music.csv",
         .args = Scene("conduit", "0.1"),
         .cases = {{Mutation::Missing, Like::Changed},
                   {Mutation::Empty, Like::Missing},
                   {Mutation::Truncated, Like::Intact},
                   {Mutation::RandomBytes, Like::Missing},
                   {Mutation::CsvFarLines, Like::Intact},
                   {Mutation::CsvExtremes, Like::Anyone},
                   {Mutation::CsvTopPitchOnly, Like::Anyone}}},
        // Every scene's use of the music, once: a whole show takes seconds
        // under the sanitizers, so the cases above are not repeated here.
        {.name = "MusicEventsInEveryScene",
         .path = "music.csv",
         .args = show,
         .cases = {{Mutation::CsvExtremes, Like::Anyone},
                   {Mutation::CsvTopPitchOnly, Like::Anyone}}},
        // The artwork needs 78 x 22 cells; its tanks lie in its lower half,
        // so its first half is artwork without tanks: a plain progress bar.
        {.name = "LoaderArt",
         .path = "loader_frame.asc",
         .args = {"--render", "156x88", "--grid", "78x22", "--dot", "1", "--fps", "5", "--scene",
                  "orb", "--bars", "0.1"},
         .cases = {{Mutation::Missing, Like::Changed},
                   {Mutation::Empty, Like::Missing},
                   {Mutation::Truncated, Like::Missing},
                   {Mutation::RandomBytes, Like::Missing},
                   {Mutation::ArtLongLine, Like::Missing}}},
        {.name = "FontSheet",
         .path = "font144.png",
         .args = Scene("orb_cells", "0.1"),
         .cases = PngCases()},
        Sprite("SpriteEar", "ear.png", "wire"),
        Sprite("SpriteRobotHead", "robothead0.png", "orb"),
        Sprite("SpriteHand1", "hand1.png", "hexlat"),
        Sprite("SpritePlant2", "plant2.png", "hive"),
        Sprite("SpritePlant1", "plant1.png", "iris"),
        Sprite("SpriteEye", "eye0.png", "honey"),
        // Cellsurf's sprite rises into view after most of a second. Its
        // Voronoi volume takes ten seconds a run under the sanitizers, and the
        // sprite loads through the code every other sprite does.
        {.name = "SpriteCybergirl",
         .path = "cybergirl.png",
         .args = Scene("cellsurf", "1"),
         .cases = PngCases(),
         .releaseOnly = true},
        Sprite("SpriteHorse", "horse0.png", "cryo"),
        Sprite("SpriteBrain", "brain0.png", "comb"),
        Sprite("SpriteHand0", "hand0.png", "conduit"),
        Sprite("SpriteHeart", "heart0.png", "orb_cells"),
        Sprite("SpriteCyberplant", "cyberplant0.png", "inversion"),
        Map("MapColor", "Color.png"),
        Map("MapNormal", "NormalDX.png"),
        Map("MapRoughness", "Roughness.png"),
        Map("MapMetalness", "Metalness.png"),
        Map("MapOcclusion", "AmbientOcclusion.png"),
        Map("MapEmission", "Emission.png", Like::Intact),
    };
}

void PutBe32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char(v >> (24 - 8 * i));
}

void PutLe32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char(v >> (8 * i));
}

// The checksum of PNG chunks: reflected CRC-32.
uint32_t PngCrc(const std::string& s, size_t from, size_t to) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = from; i < to; ++i) {
        c ^= uint8_t(s[i]);
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

// The checksum of Ogg pages: CRC-32 unreflected, from 0, without a final xor.
uint32_t OggCrc(const std::string& s, size_t from, size_t to) {
    uint32_t c = 0;
    for (size_t i = from; i < to; ++i) {
        c ^= uint32_t(uint8_t(s[i])) << 24;
        for (int k = 0; k < 8; ++k) c = c & 0x80000000u ? (c << 1) ^ 0x04C11DB7u : c << 1;
    }
    return c;
}

// The picture with its header claiming another size, checksum made to match,
// so that only the claim is wrong.
std::string WithPngSize(std::string png, uint32_t width, uint32_t height) {
    // Signature, then IHDR: length, type, width, height, 5 bytes, checksum.
    if (png.size() < 33 || png.compare(12, 4, "IHDR") != 0) {
        ADD_FAILURE() << "not a PNG with IHDR first";
        return png;
    }
    PutBe32(png, 16, width);
    PutBe32(png, 20, height);
    PutBe32(png, 29, PngCrc(png, 12, 29));
    return png;
}

// The soundtrack with its identification header claiming another channel
// count and sample rate, the first page's checksum made to match.
std::string WithVorbisFormat(std::string ogg, uint8_t channels, uint32_t rate) {
    // Page header: 27 bytes, the segment table, then the packet: 1, "vorbis",
    // version (4 bytes), channels (1), rate (4, little-endian).
    const size_t packet = ogg.size() > 27 ? 27 + uint8_t(ogg[26]) : 0;
    if (packet == 0 || ogg.size() < packet + 16 || ogg.compare(0, 4, "OggS") != 0 ||
        ogg.compare(packet + 1, 6, "vorbis") != 0) {
        ADD_FAILURE() << "not an Ogg Vorbis stream";
        return ogg;
    }
    ogg[packet + 11] = char(channels);
    PutLe32(ogg, packet + 12, rate);
    size_t pageEnd = packet;
    for (size_t i = 0; i < uint8_t(ogg[26]); ++i) pageEnd += uint8_t(ogg[27 + i]);
    PutLe32(ogg, 22, 0);
    PutLe32(ogg, 22, OggCrc(ogg, 0, pageEnd));
    return ogg;
}

// Events no show reaches: far in the future or the past (the lead melody
// only ahead, since the note sounding now is the latest one before), times
// that are not numbers, and a line longer than any line buffer.
std::string FarLines() {
    std::string lines =
        "note,1e30,0.5,60,100,0\nnote,inf,inf,2147483647,2147483647,2147483647\n"
        "note,3.4e38,3.4e38,-2147483648,-2147483648,-2147483648\nnote,1e39,0,0,0,0\n"
        "serum2,-1e30,0.5,60,100,0\nserum3,-inf,1e38,99999999999,99999999999,0\n"
        "serum32,-3.4e38,-1,-2147483648,0,0\nhit,-inf,0,0,0,0\nhit,1e30,0,0,0,0\n"
        "note,nan,0.5,60,100,0\nserum2,-nan,0.5,60,100,0\nhit,nan,0,0,0,0\n";
    lines += std::string(100000, 'x') + "\n";
    return lines;
}

// Events of every kind every 50 ms over the first two seconds, which every
// scene of a 0.1-bar show looks at, one per pitch given at each time, with
// extreme durations, velocities and tags.
std::string ExtremeEvents(const std::vector<std::string>& pitches) {
    const char* kinds[] = {"note", "serum2", "serum3", "serum32", "hit"};
    const char* durations[] = {"3.4e38", "-3.4e38", "inf", "-inf", "nan", "0", "-1", "1e-45"};
    const char* ints[] = {"2147483647", "-2147483648", "99999999999", "-1", "0", "128"};
    std::string lines;
    int n = 0;
    for (int slot = 0; slot <= 40; ++slot) {
        for (const char* kind : kinds) {
            for (const std::string& pitch : pitches) {
                lines += std::string(kind) + "," + std::to_string(0.05 * slot) + "," +
                         durations[n % 8] + "," + pitch + "," + ints[n % 6] + "," +
                         ints[(n + 2) % 6] + "\n";
                ++n;
            }
        }
    }
    return lines;
}

std::string RandomBytes(size_t n) {
    std::mt19937 rng(1234567);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = char(rng() & 0xFF);
    return bytes;
}

std::string Mutate(Mutation m, const std::string& intact) {
    switch (m) {
        case Mutation::Missing:
        case Mutation::Empty:
            return "";
        case Mutation::Truncated:
            return intact.substr(0, intact.size() / 2);
        case Mutation::RandomBytes:
            return RandomBytes(intact.size());
        case Mutation::PngHuge:
            return WithPngSize(intact, 100000, 100000);
        case Mutation::PngZero:
            return WithPngSize(intact, 0, 0);
        case Mutation::OggHuge:
            return WithVorbisFormat(intact, 255, 0xFFFFFFFFu);
        case Mutation::OggZero:
            return WithVorbisFormat(intact, 0, 0);
        case Mutation::CsvFarLines:
            return intact + FarLines();
        case Mutation::CsvExtremes:
            return intact + ExtremeEvents({"2147483647", "-2147483648"});
        case Mutation::CsvTopPitchOnly:
            return ExtremeEvents({"2147483647"});
        case Mutation::ArtLongLine:
            return intact + std::string(100000, '|') + "\n";
    }
    return intact;
}

const char* NameOf(Mutation m) {
    constexpr std::array<const char*, 12> kNames = {"missing",
                                                    "empty",
                                                    "truncated",
                                                    "random bytes",
                                                    "PNG of 100000x100000",
                                                    "PNG of 0x0",
                                                    "Ogg of 255 channels at 4294967295 Hz",
                                                    "Ogg of 0 channels at 0 Hz",
                                                    "far events and a long line",
                                                    "extreme events",
                                                    "only top-pitch events",
                                                    "a 100000-byte line"};
    return kNames[size_t(m)];
}

ChildResult RunCopy(const fs::path& exe, std::vector<std::string> args) {
    args.insert(args.begin(), exe.string());
    return RunInChild([&] {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        return 127;
    });
}

testing::AssertionResult SameVideo(const std::string& a, const std::string& b) {
    if (a == b) return testing::AssertionSuccess();
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    return testing::AssertionFailure()
           << "videos of " << a.size() << " and " << b.size() << " bytes differ from byte " << at;
}

// Test names say which file a case breaks.
void PrintTo(const DataFile& file, std::ostream* os) {
    *os << file.path;
}

class HostileData : public testing::TestWithParam<DataFile> {};

}  // namespace

TEST_P(HostileData, ShowPlaysToTheEndAndDegrades) {
    const DataFile& file = GetParam();
#ifdef TXM_SANITIZED
    if (file.releaseOnly) GTEST_SKIP() << "too slow under the sanitizers; the release build checks";
#endif
    if (file.exports && FindOnPath(GetEnv("PATH"), "ffmpeg").empty())
        GTEST_SKIP() << "ffmpeg is not installed (make test installs it)";
    TempDir tmp;
    const fs::path exe = TxmCopy(tmp.path());
    const fs::path target = tmp / "data" / file.path;
    ASSERT_TRUE(fs::is_symlink(target)) << target;
    const fs::path original = fs::read_symlink(target);
    const std::string intactBytes = ReadTextFile(original);
    ASSERT_FALSE(intactBytes.empty());
    std::vector<std::string> args = file.args;
    if (file.exports) args.insert(args.begin(), {"--export", (tmp / "show.mp4").string()});

    const ChildResult intact = RunCopy(exe, args);
    ASSERT_TRUE(intact.Exited(0)) << intact.err;
    // One line: the frame count.
    ASSERT_EQ(intact.err.find('\n'), intact.err.size() - 1) << intact.err;

    ChildResult missing;  // the run without the file, once it has run
    for (const Case& c : file.cases) {
        SCOPED_TRACE(NameOf(c.mutation));
        fs::remove(target);  // the link, not the real file
        if (c.mutation != Mutation::Missing) WriteTextFile(target, Mutate(c.mutation, intactBytes));
        const ChildResult r = RunCopy(exe, args);
        EXPECT_TRUE(r.Exited(0)) << r.status;
        switch (c.like) {
            case Like::Intact:
                EXPECT_EQ(r.err, intact.err);
                EXPECT_TRUE(SameVideo(r.out, intact.out));
                break;
            case Like::Missing:
                EXPECT_EQ(r.err, missing.err);
                EXPECT_TRUE(SameVideo(r.out, missing.out));
                break;
            case Like::Changed:
                EXPECT_EQ(r.err, file.note + intact.err);
                EXPECT_TRUE(r.out != intact.out || r.err != intact.err)
                    << "the run looks like the one with the file as shipped";
                break;
            case Like::Anyone:
                EXPECT_EQ(r.err, intact.err);
                EXPECT_EQ(r.out.size(), intact.out.size());
                break;
        }
        if (c.mutation == Mutation::Missing) missing = r;
    }
}

INSTANTIATE_TEST_SUITE_P(DataFiles, HostileData, testing::ValuesIn(DataFiles()),
                         [](const testing::TestParamInfo<DataFile>& info) {
                             return std::string(info.param.name);
                         });
