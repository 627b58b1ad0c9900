/*
 * Saves at most one snapshot per named scene. HeadlessSnapConfig sets the directory and scene
 * time, HeadlessSnapName arms the next scene, and HeadlessSnapTake fires on the first frame
 * offered at or past that time. It writes the scene's dots as an opaque RGBA PNG and the frame's
 * terminal bytes as a .vt file, then reports on standard error. The file-scope state expects that
 * order: config, then name, then take.
 */
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "headless/headless.h"
#include "render/image_write.h"
#include "shader/shader_scene.h"

namespace {

constexpr char kVtTrailer[] = "\033[0m\n";  // colour reset and a line feed

std::string g_snapDir;  // empty: snapshots off
float g_snapAt = 0;     // scene time, seconds
std::string g_snapName;
bool g_snapPending = false;

// False when the file cannot be opened, either write is short, or closing fails; buffered bytes
// may first fail to reach disk at fclose.
bool WriteVt(const std::filesystem::path& path, const char* text, size_t length) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(text, 1, length, f) == length &&
              std::fwrite(kVtTrailer, 1, sizeof kVtTrailer - 1, f) == sizeof kVtTrailer - 1;
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

}  // namespace

void HeadlessSnapConfig(const char* dir, float at) {
    g_snapDir = dir ? dir : "";
    g_snapAt = at;
    if (!g_snapDir.empty()) {
        // A directory that cannot be made shows up as files that cannot be
        // written.
        std::error_code ignored;
        std::filesystem::create_directories(g_snapDir, ignored);
    }
}

void HeadlessSnapName(const char* name) {
    g_snapName = name ? name : "";
    // Both the directory and the name must be non-empty; a new name replaces any snapshot still
    // pending.
    g_snapPending = !g_snapDir.empty() && !g_snapName.empty();
}

void HeadlessSnapTake(const Scene& scene, const char* text, size_t length, float t) {
    if (!g_snapPending || t < g_snapAt) return;
    g_snapPending = false;  // one attempt per scene, even a failed one
    // A dot count that does not match dotW x dotH skips the snapshot silently; the pending flag is
    // already cleared.
    if (scene.dotW <= 0 || scene.dotH <= 0 ||
        scene.dots.size() != size_t(scene.dotW) * size_t(scene.dotH)) {
        return;
    }
    std::vector<uint8_t> rgba(scene.dots.size() * 4);
    for (size_t i = 0; i < scene.dots.size(); ++i) {
        rgba[4 * i + 0] = scene.dots[i].r;
        rgba[4 * i + 1] = scene.dots[i].g;
        rgba[4 * i + 2] = scene.dots[i].b;
        // Alpha is always opaque: a 4 x 2 scene gives 8 dots, 32 bytes.
        rgba[4 * i + 3] = 255;
    }
    const std::filesystem::path png = std::filesystem::path(g_snapDir) / (g_snapName + ".png");
    const std::filesystem::path vt = std::filesystem::path(g_snapDir) / (g_snapName + ".vt");
    const bool pngOk = SaveImagePng(png, rgba.data(), scene.dotW, scene.dotH);
    const bool vtOk = WriteVt(vt, text, length);
    // The progress line is cleared first so the message does not overwrite it.
    HeadlessProgressClear();
    if (pngOk && vtOk) {
        std::fprintf(stderr, "snapshot %s at %.2f s\n", g_snapName.c_str(), double(t));
    } else {
        // When both writes fail, only the PNG path is named.
        std::fprintf(stderr, "snapshot %s at %.2f s failed: could not write %s\n",
                     g_snapName.c_str(), double(t), (pngOk ? vt : png).c_str());
    }
}
