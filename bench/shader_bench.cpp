// Shaders and the row-parallel renderer. Scene frames advance the scene time
// by 1/30 s per iteration and wrap after 11 s (one scene's length), so the
// figures average over the whole animation. A scene shader runs in three
// forms (form/0: the plain one-dot form on one thread, form/1: its packed
// form on one thread, form/2: RenderShader on every render thread);
// "ns/dot/core" is the time per dot times the threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <thread>
#include <vector>

#include "render/glyphs.h"
#include "scenes/shaders.h"
#include "shader/shader_scene.h"

namespace {

int Threads() {
    const int hw = std::max(1, int(std::thread::hardware_concurrency()));
    return RowThreadCap() > 0 ? std::min(RowThreadCap(), hw) : hw;
}

void SetCounters(benchmark::State& state, const Scene& s) {
    state.counters["threads"] = Threads();
    state.counters["ns/dot/core"] = benchmark::Counter(
        double(s.dotW) * s.dotH / Threads(),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Writes a scene's params for scene time t before each frame.
using Feed = void (*)(float* params, float t);

// The iris scene with music: twelve upcoming notes a seventh of two bars
// apart, all inside its 3.43 s look-ahead, and the flash of the latest.
void IrisNotes(float* params, float t) {
    constexpr float kGap = 2.7428572f / 7.0f;  // seconds between notes
    const float latest = std::floor(t / kGap);
    for (int k = 0; k < 12; ++k) {
        const float n = latest + 1.0f + float(k);
        params[4 * k] = n * kGap;
        params[4 * k + 1] = n * 0.37f - std::floor(n * 0.37f);  // normalised pitch
        params[4 * k + 2] = 1.0f;
        params[4 * k + 3] = 0.8f;
    }
    params[48] = 1.0f;
    params[52] = t - latest * kGap;
    params[53] = 0.5f;
    params[54] = 1.0f;
    params[55] = 0.8f;
}

// The honey scene with music: a pluck every 0.6 s, the last six lighting
// their plates.
void HoneyNotes(float* params, float t) {
    constexpr float kGap = 0.6f;
    const float latest = std::floor(t / kGap);
    for (int k = 0; k < 6; ++k) {
        const float n = latest - float(k);
        params[4 * k] = n * kGap;
        params[4 * k + 1] = n * 0.37f - std::floor(n * 0.37f);
        params[4 * k + 2] = 1.0f;
        params[4 * k + 3] = 0.8f;
    }
    params[24] = 1.0f;
}

// The conduit scene's light from a note.
void ConduitLight(float* params, float) {
    params[0] = 0.4f;
    params[1] = 0.8f;
    params[2] = 1.2f;
    params[3] = 1.0f;
}

// The cellsurf scene with music: three cells lit, the newest note's pulse
// dying away every two beats.
void CellsurfKnurls(float* params, float t) {
    params[3] = 1.6f;
    params[17] = 0.4f;
    params[29] = 1.9f;
    params[44] = 1.0f;
    params[45] = std::exp(-std::fmod(t, 0.6857143f) / 0.3f);
}

constexpr const char* kCryoImage =
    "materials/ChristmasTreeOrnament019_256/ChristmasTreeOrnament019_256_Color.png";

// How a shader benchmark runs one frame.
enum Form : int64_t {
    kPlainOneThread = 0,   // the reference: one dot per call, on this thread
    kPackedOneThread = 1,  // the fast form, a row per call, on this thread
    kAllThreads = 2,       // RenderShader on every render thread (fast form unless TXM_PLAIN=1)
};

// The context a ShaderScene builds for scene time t.
ShaderCtx SceneCtx(ShaderScene& s, float t) {
    ShaderCtx ctx = BeginFrame(s.dotW, s.dotH, t, s.lastTime, s.frameCount);
    std::copy(std::begin(s.params), std::end(s.params), ctx.params);
    if (!s.noise.empty()) BindChannel(ctx, 0, s.noise.data(), 256, 256);
    if (!s.image.empty()) BindChannel(ctx, 0, s.image.data(), s.imageW, s.imageH);
    return ctx;
}

// One frame on this thread, every dot of every row, in the given form.
void RenderOneThread(ShaderScene& s, const ShaderCtx& ctx, Form form) {
    static thread_local std::vector<glm::vec4> colours;
    static thread_local std::vector<float> xs;
    colours.assign(size_t(s.dotW), glm::vec4(0.0f));
    xs.resize(size_t(s.dotW));
    for (int c = 0; c < s.dotW; ++c) xs[size_t(c)] = float(c) + 0.5f;
    const ShaderRowFn rowFn = PackedForm(s.fn);
    for (int r = 0; r < s.dotH; ++r) {
        const float y = float(s.dotH) - (float(r) + 0.5f);
        if (form == kPackedOneThread && rowFn) {
            rowFn(colours.data(), xs.data(), s.dotW, y, ctx);
        } else {
            for (int c = 0; c < s.dotW; ++c) s.fn(colours[size_t(c)], {xs[size_t(c)], y}, ctx);
        }
        benchmark::DoNotOptimize(colours.data());
    }
}

// A scene's shader alone, one frame at the real-time size (120 x 34 cells,
// 240 x 136 dots), with its channel image from the data directory when it
// has one.
void BM_Shader(benchmark::State& state, ShaderFn fn, Feed feed = nullptr,
               const char* image = nullptr, ShaderCh0 ch0 = ShaderCh0::None) {
    const Form form = Form(state.range(0));
    ShaderScene s(fn, 1, ch0, image, {0, 0});
    ConfigureGrid(s, 120, 34, true);
    s.Render(0.0f);  // untimed: tables a shader builds on first use
    float t = 0.0f;
    for (auto _ : state) {
        if (feed) feed(s.params, t);
        if (form == kAllThreads) {
            s.Render(t);
        } else {
            RenderOneThread(s, SceneCtx(s, t), form);
        }
        t = t + 1.0f / 30.0f < 11.0f ? t + 1.0f / 30.0f : 0.0f;
    }
    if (form == kAllThreads) {
        SetCounters(state, s);
    } else {
        state.counters["threads"] = 1;
        state.counters["ns/dot/core"] = benchmark::Counter(
            double(s.dotW) * s.dotH,
            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }
}
#define TXM_SHADER_BENCH(name, ...)                 \
    BENCHMARK_CAPTURE(BM_Shader, name, __VA_ARGS__) \
        ->ArgName("form")                           \
        ->Arg(kPlainOneThread)                      \
        ->Arg(kPackedOneThread)                     \
        ->Arg(kAllThreads)                          \
        ->Unit(benchmark::kMillisecond)
TXM_SHADER_BENCH(wire, shadertoy::wire);
TXM_SHADER_BENCH(orb, shadertoy::orb);
TXM_SHADER_BENCH(hexlat, shadertoy::hexlat);
TXM_SHADER_BENCH(hive, shadertoy::hive);
TXM_SHADER_BENCH(iris_music, shadertoy::iris, IrisNotes);
TXM_SHADER_BENCH(honey_music, shadertoy::honey, HoneyNotes, "eye0.png");
TXM_SHADER_BENCH(cellsurf_music, shadertoy::cellsurf, CellsurfKnurls);
TXM_SHADER_BENCH(cryo, shadertoy::cryo, nullptr, kCryoImage);
TXM_SHADER_BENCH(comb_a, shadertoy::comb_a, nullptr, nullptr, ShaderCh0::Noise);
TXM_SHADER_BENCH(conduit, shadertoy::conduit, ConduitLight);
TXM_SHADER_BENCH(orb_cells, shadertoy::orb_cells);
TXM_SHADER_BENCH(inversion, shadertoy::inversion);

// A whole frame at the real-time size (120 x 34 cells): render and encode.
// The budget is 33 ms.
void BM_Frame120x34(benchmark::State& state, ShaderFn fn, Feed feed = nullptr,
                    const char* image = nullptr) {
    ShaderScene s(fn, 1, ShaderCh0::None, image, {0, 0});
    ConfigureGrid(s, 120, 34, true);
    s.Render(0.0f);
    std::string out;
    float t = 0.0f;
    for (auto _ : state) {
        if (feed) feed(s.params, t);
        s.Frame(out, t);
        t = t + 1.0f / 30.0f < 11.0f ? t + 1.0f / 30.0f : 0.0f;
    }
    SetCounters(state, s);
}
BENCHMARK_CAPTURE(BM_Frame120x34, orb, shadertoy::orb)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame120x34, orb_cells, shadertoy::orb_cells)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame120x34, wire, shadertoy::wire)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame120x34, iris, shadertoy::iris)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame120x34, iris_music, shadertoy::iris, IrisNotes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame120x34, hexlat, shadertoy::hexlat)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame120x34, hive, shadertoy::hive)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Frame120x34, inversion, shadertoy::inversion)->Unit(benchmark::kMillisecond);

// What starting and joining the render threads costs one call: a render
// whose shader does nothing.
void BM_RenderStartup(benchmark::State& state) {
    std::vector<RgbDot> out(size_t(2 * 64));
    ShaderCtx ctx{};
    auto nothing = [](glm::vec4&, glm::vec2, const ShaderCtx&) {};
    for (auto _ : state) RenderShader(nothing, ctx, out, 2, 64, 1, nullptr);
    state.counters["threads"] = Threads();
}
BENCHMARK(BM_RenderStartup)->Unit(benchmark::kMicrosecond);

}  // namespace
