/*
 * Tests loading image files into RGBA bytes and saving RGBA bytes as PNG. A local helper presets
 * every output of LoadImageRgba to sentinel values, so each failing case can check that nothing
 * was written. Images are written either by SaveImagePng or directly through stb_image_write, so
 * the loader is also fed files the project's own writer never makes: three-channel JPEGs, BMP
 * bytes and doctored headers. Each test works in its own TempDir.
 */
#include "render/image.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include "render/image_write.h"
#include "support/child.h"

namespace {

// Sentinel outputs: a failed load must leave them exactly as they are. ok has no initializer
// because Load always assigns it.
struct Loaded {
    bool ok;
    // Brace initialization makes this a two-element vector {9, 9}, not nine nines.
    std::vector<uint8_t> rgba{9, 9};
    int w = -7, h = -7;
};

// Returns the loader's result together with its outputs, which still hold the sentinels if they
// were never touched.
Loaded Load(const std::filesystem::path& path) {
    Loaded l;
    l.ok = LoadImageRgba(path, l.rgba, l.w, l.h);
    return l;
}

}  // namespace

TEST(ImageFiles, PngRoundTrip) {
    TempDir dir;
    // Three by two RGBA dots with alpha values of 255, 128, 0, 4, 253 and 255. The PNG must keep
    // every byte unchanged, alpha included.
    const uint8_t pixels[3 * 2 * 4] = {
        255, 0, 0, 255, 0,   255, 0,   128, 0, 0, 255, 0,  //
        1,   2, 3, 4,   250, 251, 252, 253, 9, 8, 7,   255,
    };
    ASSERT_TRUE(SaveImagePng(dir / "a.png", pixels, 3, 2));
    Loaded l = Load(dir / "a.png");
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.w, 3);
    EXPECT_EQ(l.h, 2);
    EXPECT_EQ(l.rgba, std::vector<uint8_t>(pixels, pixels + sizeof pixels));
}

TEST(ImageFiles, ThreeChannelJpegComesBackOpaque) {
    TempDir dir;
    const uint8_t rgb[2 * 1 * 3] = {200, 30, 30, 30, 30, 200};
    // Written with three channels at quality 95 through stb directly, so the loader must widen to
    // four channels itself.
    ASSERT_TRUE(stbi_write_jpg((dir / "b.jpg").c_str(), 2, 1, 3, rgb, 95));
    Loaded l = Load(dir / "b.jpg");
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.w, 2);
    EXPECT_EQ(l.h, 1);
    // Two dots times four channels gives 8 bytes.
    ASSERT_EQ(l.rgba.size(), 8u);
    EXPECT_EQ(l.rgba[3], 255);
    EXPECT_EQ(l.rgba[7], 255);
    EXPECT_GT(l.rgba[0], l.rgba[2]);  // reddish, then bluish: lossy, but in order
    EXPECT_GT(l.rgba[6], l.rgba[4]);
}

TEST(ImageFiles, BadFilesLeaveTheOutputsAlone) {
    TempDir dir;
    const uint8_t pixels[4 * 4 * 4] = {};
    ASSERT_TRUE(SaveImagePng(dir / "whole.png", pixels, 4, 4));
    const std::string png = ReadTextFile(dir / "whole.png");
    // The first half of a valid PNG, so the header is readable but the data stops short.
    WriteTextFile(dir / "cut.png", png.substr(0, png.size() / 2));
    WriteTextFile(dir / "text.png", "not a picture at all");
    WriteTextFile(dir / "empty.jpg", "");
    // "." names the directory itself rather than a file.
    for (const char* name : {"missing.png", "cut.png", "text.png", "empty.jpg", "."}) {
        SCOPED_TRACE(name);
        Loaded l = Load(dir / name);
        EXPECT_FALSE(l.ok);
        EXPECT_EQ(l.rgba, (std::vector<uint8_t>{9, 9}));
        EXPECT_EQ(l.w, -7);
        EXPECT_EQ(l.h, -7);
    }
}

// Files the decoder would overrun or set huge memory aside for, and formats
// other than PNG and JPEG: refused before decoding. The saved files were
// found by fuzzing.
TEST(ImageFiles, HostileFilesAreRefusedWhole) {
    TempDir dir;
    const uint8_t pixels[2 * 2 * 4] = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255};
    // BMP bytes under a .png name: loading must still fail, whatever the extension says.
    ASSERT_TRUE(stbi_write_bmp((dir / "bitmap.png").c_str(), 2, 2, 4, pixels));
    ASSERT_TRUE(SaveImagePng(dir / "huge.png", pixels, 2, 2));
    // The header says 8192 x 8192: a quarter of a gigabyte once decoded.
    std::string huge = ReadTextFile(dir / "huge.png");
    // Overwrites eight bytes at offset 16 in place, so the file keeps its length.
    huge.replace(16, 8, std::string("\0\0\x20\0\0\0\x20\0", 8));
    WriteTextFile(dir / "huge.png", huge);
    std::vector<std::filesystem::path> files = {dir / "bitmap.png", dir / "huge.png"};
    // Each file in the bad-inputs image directory is checked on its own, so the listing order does
    // not matter.
    for (const auto& entry : std::filesystem::directory_iterator(TXM_BAD_INPUTS "/image")) {
        files.push_back(entry.path());
    }
    for (const std::filesystem::path& file : files) {
        SCOPED_TRACE(file.string());
        Loaded l = Load(file);
        EXPECT_FALSE(l.ok);
        EXPECT_EQ(l.rgba, (std::vector<uint8_t>{9, 9}));
        EXPECT_EQ(l.w, -7);
    }
}

TEST(ImageFiles, SaveFailsWhereItCannotWrite) {
    TempDir dir;
    const uint8_t pixels[4] = {1, 2, 3, 4};
    EXPECT_FALSE(SaveImagePng(dir / "no" / "such" / "dir.png", pixels, 1, 1));
    // Writing to /dev/full fails for lack of space, so the save must report the write error.
    EXPECT_FALSE(SaveImagePng("/dev/full", pixels, 1, 1));
    // A zero width is refused, and no file may be left behind.
    EXPECT_FALSE(SaveImagePng(dir / "empty.png", pixels, 0, 1));
    EXPECT_FALSE(std::filesystem::exists(dir / "empty.png"));
}
