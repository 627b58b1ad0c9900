#include "render/image.h"

#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace {

// A picture of more pixels than this is no data file of ours and would cost
// hundreds of megabytes to decode: a lying header is refused before that.
constexpr int64_t kMaxImagePixels = int64_t(1) << 24;

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr char kPngEnd[4] = {'I', 'E', 'N', 'D'};

constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kStartOfImage = 0xD8;
constexpr uint8_t kHuffmanTables = 0xC4;
constexpr int kMaxHuffmanCodes = 256;

// Whether the Huffman table segment at p (its length field first) declares at
// most 256 codes in every table, read as the decoder reads it: the decoder
// trusts the counts and writes past its tables when they add up to more.
bool HuffmanTablesFit(const uint8_t* p, const uint8_t* end) {
    auto next = [&]() -> int { return p < end ? *p++ : 0; };  // the decoder reads 0 past the end
    int length = next() << 8;
    length |= next();
    length -= 2;
    while (length > 0) {
        const int q = next();
        if ((q >> 4) > 1 || (q & 15) > 3) return true;  // the decoder refuses it itself
        int codes = 0;
        for (int i = 0; i < 16; ++i) codes += next();
        if (codes > kMaxHuffmanCodes) return false;
        for (int i = 0; i < codes; ++i) next();
        length -= 17 + codes;
    }
    return true;
}

uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Whether every chunk of a PNG fits in the file: the decoder sets aside a
// chunk's stated length as soon as it has read the length and the type.
bool PngChunksFit(const uint8_t* p, const uint8_t* end) {
    for (p += sizeof kPngSignature; end - p >= 8;) {
        const uint32_t length = BigEndian32(p);
        if (length > uint64_t(end - p) - 8) return false;
        if (std::memcmp(p + 4, kPngEnd, 4) == 0) return true;
        p += std::min(12 + ptrdiff_t(length), end - p);  // the checksum may be cut off
    }
    return true;
}

// A JPEG is refused when any table segment could overrun the decoder. Every
// marker byte pair is checked, wherever it lies, so the check cannot lose
// step with the decoder's own reading of the file.
bool JpegTablesFit(const uint8_t* begin, const uint8_t* end) {
    for (const uint8_t* p = begin; p + 1 < end; ++p) {
        if (p[0] == kMarker && p[1] == kHuffmanTables && !HuffmanTablesFit(p + 2, end)) {
            return false;
        }
    }
    return true;
}

// Whether the decoder can be given these bytes: a size it can hold, and
// nothing in its structure that it would take on trust to its harm.
bool SafeToDecode(const std::string& bytes) {
    if (bytes.size() > size_t(INT_MAX)) return false;
    const auto* begin = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint8_t* end = begin + bytes.size();
    const bool png = bytes.size() >= sizeof kPngSignature &&
                     std::memcmp(begin, kPngSignature, sizeof kPngSignature) == 0;
    const bool jpeg = bytes.size() >= 2 && begin[0] == kMarker && begin[1] == kStartOfImage;
    // The decoder knows other formats too, but pictures here are PNG or JPEG.
    if (!png && !jpeg) return false;
    // Even reading the header of a JPEG builds its tables: they come first.
    if (png ? !PngChunksFit(begin, end) : !JpegTablesFit(begin, end)) return false;
    int w = 0, h = 0, channels = 0;
    return !stbi_info_from_memory(begin, int(bytes.size()), &w, &h, &channels) ||
           int64_t(w) * int64_t(h) <= kMaxImagePixels;
}

}  // namespace

bool LoadImageRgba(const std::filesystem::path& path, std::vector<uint8_t>& rgba, int& width,
                   int& height) {
    std::string bytes;
    if (!ReadFileBytes(path, bytes) || !SafeToDecode(bytes)) return false;
    int w = 0, h = 0, channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), int(bytes.size()), &w,
                              &h, &channels, 4),
        stbi_image_free);
    if (!pixels) return false;
    rgba.assign(pixels.get(), pixels.get() + size_t(w) * size_t(h) * 4);
    width = w;
    height = h;
    return true;
}
