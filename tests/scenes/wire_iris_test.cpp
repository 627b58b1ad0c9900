/*
 * Checks the wire and iris scenes in two ways: their detail helpers are called directly against
 * hand-worked values, and whole pictures are rendered into RgbDot buffers, then compared byte for
 * byte or bounded dot by dot. Iris reads its notes from ctx.params: twelve four-float groups from
 * index 0 written by SetNote, a music switch at 48 that MusicCtx turns on, and a latest-note group
 * at 52..55 that drives the flash. Wire keeps global points that mainImage rotates in place, so
 * its test points wire_ns::_ctx at a context and calls _resetGlobals before reading them. The last
 * tests render in child processes with different thread counts, and compare the plain shaders with
 * their packed row forms.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "scenes/shaders.h"
#include "scenes/wire_iris_detail.h"
#include "shader/shader.h"
#include "support/child.h"
#include "support/shading.h"

using namespace shadertoy;

namespace {

// Sizes the buffer from ctx.resolution, so a context with its own resolution, as in the vignette
// test, gets a buffer of that width and height.
std::vector<RgbDot> Render(ShaderFn fn, const ShaderCtx& ctx) {
    const int w = int(ctx.resolution.x), h = int(ctx.resolution.y);
    std::vector<RgbDot> out(size_t(w * h));
    RenderShader(fn, ctx, out, w, h, 1, nullptr);
    return out;
}

// uv of a dot's centre in the wire's units: screen heights from the centre.
glm::vec2 WireUv(int x, int y) {
    // Flips y so that row 0 lies at positive uv.y, and divides both axes by kH, so a dot kH dots
    // right of the centre has uv.x near 1 whatever the width.
    return glm::vec2(x + 0.5f - 0.5f * kW, kH - (y + 0.5f) - 0.5f * kH) / float(kH);
}

// The iris scene's note groups: time, normalised pitch, flag, velocity.
void SetNote(ShaderCtx& ctx, int k, float time, float pitch) {
    // Group k occupies params[4k] to params[4k + 3], so k = 0..11 fills indices 0 to 47, just
    // below the music switch at 48.
    ctx.params[4 * k] = time;
    ctx.params[4 * k + 1] = pitch;
    // A flag of 1 marks the group as a note; the note-ring test clears it to 0 and the picture
    // changes, so 0 takes the note out.
    ctx.params[4 * k + 2] = 1.0f;
    ctx.params[4 * k + 3] = 0.8f;
}

ShaderCtx MusicCtx(float time) {
    ShaderCtx ctx = Ctx(time);
    // With index 48 at 0, noteFlash returns black even for a sounded note, and contexts without it
    // draw the same picture whatever the note groups hold.
    ctx.params[48] = 1.0f;
    return ctx;
}

}  // namespace

TEST(WireShader, AngleJumpsThreeRadiansEachPulseAndSettles) {
    struct Case {
        float c, angle, tolerance;
    };
    // Every case fits floor(c) + 3 e^(-3 fract(c)): it is 3 at c = 0, has decayed to 3 e^-3 ≈
    // 0.149 just under 1, and jumps to 1 + 3 = 4 at c = 1; at 2.5 it is 2 + 3 e^-1.5. Whole pulses
    // are checked exactly, the others to 1e-6.
    const Case cases[] = {
        {0.0f, 3.0f, 0.0f},
        {std::nextafter(1.0f, 0.0f), 3.0f * std::exp(-3.0f), 1e-6f},  // about 0.149
        {1.0f, 4.0f, 0.0f},
        {2.5f, 2.0f + 3.0f * std::exp(-1.5f), 1e-6f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.c);
        EXPECT_NEAR(wire_ns::pulseAngle(k.c), k.angle, k.tolerance);
    }
    // A looser check against the rounded decimal, so the 0.149 written beside the case is held to
    // the formula as well.
    EXPECT_NEAR(wire_ns::pulseAngle(std::nextafter(1.0f, 0.0f)), 0.149f, 1e-3f);
    // Zero time is zero pulses. One pulse per two beats at 175 per minute makes 120 / 175 s, two
    // beats of 60 / 175 s each, exactly one pulse.
    EXPECT_EQ(wire_ns::pulseCount(0.0f), 0.0f);
    // Two beats at 175 per minute.
    EXPECT_FLOAT_EQ(wire_ns::pulseCount(120.0f / 175.0f), 1.0f);
}

TEST(WireShader, Hash3dMixesTheFloatBitPatterns) {
    // Worked out from the bit patterns (1.0 = 0x3f800000, 2^32 = 0x4f800000,
    // 1.1111112e9 = 0x4e84746c) with three rounds of
    // q += ((q >> 16) ^ q.yzx) * 1111111111 modulo 2^32.
    struct Case {
        glm::vec3 p;
        uint32_t q[3];
    };
    // The all-zero input stays zero, because adding and multiplying zero words gives zero. The
    // last two cases differ only in x (1.0 against 64.0), yet every output word changes, so the
    // bits of x reach all three components.
    const Case cases[] = {
        {{0.0f, 0.0f, 0.0f}, {0u, 0u, 0u}},
        {{1.0f, 0.0f, 0.0f}, {1106171944u, 93811840u, 3626500096u}},
        {{1.0f, 4294967296.0f, 1.1111112e9f}, {55362236u, 2497685725u, 2284297495u}},
        {{64.0f, 4294967296.0f, 1.1111112e9f}, {2448799202u, 308535773u, 1730535363u}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.p.x << " " << k.p.y << " " << k.p.z);
        const glm::vec3 h = wire_ns::hash3d(k.p);
        // The expected value is the 32-bit word converted to float and scaled by 2^-32 with ldexp,
        // so each component lies in [0, 1] and is compared for exact equality.
        for (int c = 0; c < 3; ++c) EXPECT_EQ(h[c], std::ldexp(float(k.q[c]), -32));
    }
}

TEST(WireShader, SegmentDistanceHandlesAPointSegment) {
    struct Case {
        glm::vec2 p, a, b;
        float d;
    };
    // The first two cases are the unit distance above the segment and a 3-4-5 distance past its
    // end. In the third, a == b gives a zero-length segment, and the result must still be the
    // plain distance to that point, 5.
    const Case cases[] = {
        {{0.5f, 1.0f}, {0.0f, 0.0f}, {1.0f, 0.0f}, 1.0f},   // over the middle
        {{-3.0f, 4.0f}, {0.0f, 0.0f}, {1.0f, 0.0f}, 5.0f},  // beyond an end
        {{3.0f, 4.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}, 5.0f},   // a vertex paired with itself
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.d);
        EXPECT_FLOAT_EQ(wire_ns::sdSegment(k.p, k.a, k.b), k.d);
    }
}

TEST(WireShader, EdgesChangeOnlyEverySixtyFourthOfASecond) {
    // Collects all 32 edge pairs for one time as a flat list of i, j and last, and checks that
    // each vertex index lies in 0..11.
    auto edges = [](float time) {
        std::vector<int> list;
        for (int s = 1; s <= 32; ++s) {
            const wire_ns::Edge e = wire_ns::edgePair(time, s);
            EXPECT_GE(e.i, 0);
            EXPECT_LE(e.i, 11);
            EXPECT_GE(e.j, 0);
            EXPECT_LE(e.j, 11);
            list.insert(list.end(), {e.i, e.j, e.last});
        }
        return list;
    };
    for (float bucket : {0.0f, 37.0f, 700.0f}) {
        SCOPED_TRACE(bucket);
        // Times at 0.1 and 0.9 of a 1/64 s bucket must give identical lists, and 1.1 must give a
        // different one; for bucket 37 these are 37.1/64, 37.9/64 and 38.1/64 s.
        const float early = (bucket + 0.1f) / 64.0f, late = (bucket + 0.9f) / 64.0f;
        EXPECT_EQ(edges(early), edges(late));
        EXPECT_NE(edges(early), edges((bucket + 1.1f) / 64.0f));
    }
    // The same time renders the same bytes, whatever was rendered between.
    const std::vector<RgbDot> a = Render(wire, Ctx(3.3f));
    // A render at another time, with its result dropped, in between: any state one call leaves for
    // the next would show up in the second render at 3.3.
    Render(wire, Ctx(4.1f));
    EXPECT_TRUE(a == Render(wire, Ctx(3.3f)));
}

TEST(WireShader, RestoresItsPointsOnEveryCall) {
    const ShaderCtx ctx = Ctx(1.7f);
    // The global _ctx is pointed at this local context before any wire_ns call here, and every
    // such call happens while ctx is still in scope.
    wire_ns::_ctx = &ctx;
    wire_ns::_resetGlobals();
    glm::vec3 start[12];
    for (int k = 0; k < 12; ++k) start[k] = wire_ns::points[k];
    // Neighbouring vertices are 0.9106 apart.
    EXPECT_NEAR(glm::distance(start[0], start[1]), 0.9106f, 1e-4f);

    glm::vec4 first(0.0f), second(0.0f), other(0.0f);
    wire_ns::mainImage(first, {120.5f, 70.5f});
    // mainImage moves the points in place, so the copy in start is the only record of the reset
    // positions.
    EXPECT_NE(wire_ns::points[0], start[0]);  // rotated in place during the call
    wire_ns::mainImage(other, {3.5f, 9.5f});
    wire_ns::mainImage(second, {120.5f, 70.5f});
    // The same dot, shaded after a different one, must come out identical; this holds only if each
    // call starts from the same points.
    EXPECT_EQ(first, second);
    // A second reset must bring every point back exactly to its start value.
    wire_ns::_resetGlobals();
    for (int k = 0; k < 12; ++k) EXPECT_EQ(wire_ns::points[k], start[k]);
}

TEST(WireShader, FarFromTheShapeIsNearBlack) {
    // The projected vertices lie within 0.866 / (2 - 0.866) < 0.77 of the
    // centre and a dot's radius is below 1.1 / e^(2 (2 - 0.866)) < 0.11, so a
    // dot farther than r from the centre is at least r - 0.88 from anything
    // drawn, and its glow is o <= 0.01 g / (0.01 g + r - 0.88).
    for (float t : {0.0f, 1.3f, 6.02f}) {
        SCOPED_TRACE(t);
        const std::vector<RgbDot> dots = Render(wire, Ctx(t));
        // g is the beat glow. At 175 beats per minute the beat phase is fract(175 t / 60), and g =
        // e^(-5 phase), which is 1 on the beat. At t = 1.3 the phase is 0.792 and g ≈ 0.019; at
        // 6.02 the phase is 0.558 and g ≈ 0.061.
        const float g = std::exp(-5.0f * (175.0f * t / 60.0f - std::floor(175.0f * t / 60.0f)));
        int bright = 0, far = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const RgbDot c = dots[size_t(y * kW + x)];
                if (c.g > 200) ++bright;
                const float r = glm::length(WireUv(x, y));
                // Dots within one screen height of the centre may be lit by the shape, so they
                // count only towards brightness.
                if (r < 1.0f) continue;
                ++far;
                // With r >= 1 the denominator stays at least 0.12 above 0.01 g. For example, r = 1
                // and g = 1 give o = 0.01 / 0.13 ≈ 0.0769, and the limit is ceil(255 (0.0823 +
                // 0.0003)) = 22.
                const float o = 0.01f * g / (0.01f * g + r - 0.88f);
                const int limit = int(std::ceil(255.0f * (1.07f * o + 0.62f * o * o * o)));
                ASSERT_LE(c.b, limit) << x << "," << y;
                ASSERT_LE(c.g, limit) << x << "," << y;
                // The far glow is led by green: red is never above green, and blue is at most 10
                // out of 255.
                ASSERT_LE(c.r, c.g) << x << "," << y;
                ASSERT_LE(c.b, 10) << x << "," << y;
            }
        }
        EXPECT_GT(far, 0);
        EXPECT_GT(bright, 0);  // the vertices glow
    }
}

TEST(IrisShader, NoteTenSecondsAheadDrawsNothing) {
    // At time 4, a note at 14 lies ten seconds ahead, well beyond the at most about 3.43 s before
    // its note that the next test allows a ring.
    ShaderCtx ctx = MusicCtx(4.0f);
    const std::vector<RgbDot> none = Render(iris, ctx);
    SetNote(ctx, 0, 14.0f, 0.5f);
    iris_ns::Ring ring;
    EXPECT_FALSE(iris_ns::noteRing(ctx.params, ctx.time, ring));
    // The render with the note must equal the one taken before the note was added.
    EXPECT_TRUE(none == Render(iris, ctx));
}

TEST(IrisShader, NoteRingGrowsFromOneLifeBeforeItsNoteUntilIt) {
    constexpr float kStep = 1.0f / 512.0f;
    for (float noteTime : {0.5f, 3.2f, 7.77f, 10.1f, 41.3f}) {
        SCOPED_TRACE(noteTime);
        // A bare four-float group passed straight to noteRing: note time, pitch 0.3, flag 1 and
        // velocity 1.
        float group[4] = {noteTime, 0.3f, 1.0f, 1.0f};
        iris_ns::Ring ring;
        float start = NAN, lastSize = 0.0f;
        // Steps of 1/512 s through the four seconds before the note. noteRing must be false until
        // the ring starts, then true with no gap; its size must rise strictly, and its fade must
        // start below 0.01.
        for (float T = noteTime - 4.0f; T < noteTime; T += kStep) {
            if (!iris_ns::noteRing(group, T, ring)) {
                ASSERT_TRUE(std::isnan(start)) << "a gap at " << T;
                continue;
            }
            if (std::isnan(start)) {
                start = T;
                EXPECT_LT(ring.fade, 0.01f);
            }
            EXPECT_GT(ring.size, lastSize);
            lastSize = ring.size;
        }
        // life = 2.7428572 (0.75 .. 1.25)
        EXPECT_GE(noteTime - start, 2.0571429f - kStep);
        EXPECT_LE(noteTime - start, 3.4285715f + kStep);
        // At and after the note time the ring is gone, and one step before it the fade is again
        // below 0.1.
        EXPECT_FALSE(iris_ns::noteRing(group, noteTime, ring));
        EXPECT_FALSE(iris_ns::noteRing(group, noteTime + 0.5f, ring));
        ASSERT_TRUE(iris_ns::noteRing(group, noteTime - kStep, ring));
        EXPECT_LT(ring.fade, 0.1f);
        // From about 0.025 up to about 2^6.3 times that, past the screen's edge.
        EXPECT_GT(lastSize, 1.2f);

        ShaderCtx ctx = MusicCtx(noteTime);
        const std::vector<RgbDot> without = Render(iris, ctx);
        // The note goes into group 3 of a full context; with the time equal to the note, the
        // picture must not change.
        SetNote(ctx, 3, noteTime, 0.3f);
        EXPECT_TRUE(without == Render(iris, ctx)) << "gone at the note";
        ctx.time = noteTime - 1.0f;
        const std::vector<RgbDot> with = Render(iris, ctx);
        // Clearing the flag one second before the note changes the picture, which shows the ring
        // was being drawn.
        ctx.params[4 * 3 + 2] = 0.0f;
        EXPECT_FALSE(with == Render(iris, ctx)) << "drawn a second before";
    }
}

TEST(IrisShader, WithoutMusicSevenRingsCycleOnTimeAlone) {
    for (float T : {0.0f, 2.9f, 8.4f, 65.0f}) {
        SCOPED_TRACE(T);
        // Both contexts come from Ctx, without the switch at 48 that MusicCtx sets. noisy adds
        // twelve notes and a flash group at 52..55, and this must change nothing.
        ShaderCtx quiet = Ctx(T), noisy = Ctx(T);
        for (int k = 0; k < 12; ++k) SetNote(noisy, k, T + 0.1f * float(k), 0.1f * float(k));
        for (int k = 52; k < 56; ++k) noisy.params[k] = k == 52 ? 0.0f : 1.0f;
        EXPECT_TRUE(Render(iris, quiet) == Render(iris, noisy));

        // Each ring is always somewhere in its bloom, and its outline is lit.
        for (int i = 0; i < 7; ++i) {
            SCOPED_TRACE(i);
            const iris_ns::Ring ring = iris_ns::autoRing(i, T);
            EXPECT_GE(ring.phase, 0.0f);
            EXPECT_LT(ring.phase, 1.0f);
            // Rotating (0, size) by -spin and adding the offset lands on the middle of the top
            // side. With x = 0 the point is offset + size (sin spin, cos spin), the same form the
            // pitch test uses.
            const glm::vec2 q(0.0f, ring.size);  // the middle of the hexagon's top side
            const float c = std::cos(-ring.spin), s = std::sin(-ring.spin);
            const glm::vec2 onOutline =
                ring.offset + glm::vec2(q.x * c - q.y * s, q.x * s + q.y * c);
            EXPECT_NEAR(iris_ns::ringIntensity(onOutline, ring), 1.0f, 1e-3f);
        }
    }
    // Ring i restarts every 1 / (0.48611113 (1.1 fract(0.618 i) + 0.6)) seconds,
    // from about 0.025 in size.
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        // For these non-negative arguments, fmod(0.618 i, 1) is the fractional part. For i = 0 the
        // rate is 0.48611113 × 0.6 ≈ 0.292 restarts per second, about 5.8 in 20 s; for i = 1 it is
        // 0.486 × (1.1 × 0.618 + 0.6) ≈ 0.622, about 12.4.
        const float rate = 0.48611113f * (1.1f * std::fmod(0.6180339f * float(i), 1.0f) + 0.6f);
        int restarts = 0;
        float last = iris_ns::autoRing(i, 0.0f).phase;
        for (float T = 0.01f; T < 20.0f; T += 0.01f) {
            const iris_ns::Ring ring = iris_ns::autoRing(i, T);
            // A drop in phase between samples 0.01 s apart marks a restart, and the ring must then
            // be small again. Partial cycles at the ends of the window allow the count to miss by
            // one.
            if (ring.phase < last) {
                ++restarts;
                EXPECT_LT(ring.size, 0.04f);
            }
            last = ring.phase;
        }
        EXPECT_NEAR(restarts, 20.0f * rate, 1.0f);
    }
}

TEST(IrisShader, PitchColoursRingsFromBlueCyanToWhite) {
    struct Case {
        float pitch;
        glm::vec3 colour;
    };
    // The midpoint is the average of the two ends, (0.28 + 1) / 2 = 0.64 and (0.6 + 1) / 2 = 0.8,
    // so the three cases fit a straight blend from (0.28, 0.6, 1) to white.
    const Case cases[] = {
        {0.0f, {0.28f, 0.6f, 1.0f}},
        {0.5f, {0.64f, 0.8f, 1.0f}},
        {1.0f, {1.0f, 1.0f, 1.0f}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pitch);
        const glm::vec3 p = iris_ns::pitchColour(k.pitch);
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(p[c], k.colour[c]);
    }
    // On a ring's outline: white at the top pitch, blue above green above red
    // at the bottom.
    float group[4] = {5.0f, 0.0f, 1.0f, 1.0f};
    iris_ns::Ring ring;
    // Time 4 is one second before the note at 5, inside the ring's life, so the ring exists.
    ASSERT_TRUE(iris_ns::noteRing(group, 4.0f, ring));
    const glm::vec2 onOutline =
        ring.offset + glm::vec2(std::sin(ring.spin), std::cos(ring.spin)) * ring.size;
    ASSERT_NEAR(iris_ns::ringIntensity(onOutline, ring), 1.0f, 1e-3f);
    const float theta = std::atan2(onOutline.y, onOutline.x);
    // The two calls differ only in their last argument, 0 for low and 1 for high. Both end colours
    // have blue 1, so the blue channels must match.
    const glm::vec3 low = iris_ns::noteRingLight(onOutline, theta, 4.0f, ring, 0.0f);
    const glm::vec3 high = iris_ns::noteRingLight(onOutline, theta, 4.0f, ring, 1.0f);
    EXPECT_GT(high.r, 0.1f);
    EXPECT_EQ(high.r, high.g);
    EXPECT_EQ(high.g, high.b);
    EXPECT_LT(low.r, low.g);
    EXPECT_LT(low.g, low.b);
    EXPECT_EQ(low.b, high.b);
}

TEST(IrisShader, LatestNoteFlashesInItsPitchColourAndFades) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float music, age, pitch, flag;
        glm::vec3 flash;
    };
    // e1 is the flash 0.13 s after the note, 0.22 × e^-1. The cases fit 0.22 × pitchColour(pitch)
    // × e^(-age / 0.13): at pitch 0 and age 0 this gives 0.22 × (0.28, 0.6, 1) = (0.0616, 0.132,
    // 0.22).
    const float e1 = 0.22f * std::exp(-1.0f);
    const Case cases[] = {
        {"as it sounds, low", 1, 0.0f, 0.0f, 1, {0.0616f, 0.132f, 0.22f}},
        {"as it sounds, high", 1, 0.0f, 1.0f, 1, {0.22f, 0.22f, 0.22f}},
        {"0.13 s later", 1, 0.13f, 1.0f, 1, {e1, e1, e1}},
        {"a second later", 1, 1.0f, 1.0f, 1, glm::vec3(0.22f * std::exp(-1.0f / 0.13f))},
        {"no note", 1, 0.0f, 1.0f, 0, {0, 0, 0}},
        {"no music", 0, 0.0f, 1.0f, 1, {0, 0, 0}},
        {"not sounded yet", 1, -0.5f, 1.0f, 1, {0, 0, 0}},
        {"age unknown", 1, nan, 1.0f, 1, {0, 0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Only the switch at 48 and the group at 52..55 (age, pitch, flag, 1) are set, and
        // everything else is zero. A flag of 0, music off, a negative age or a NaN age each give
        // black.
        float params[64] = {};
        params[48] = k.music;
        params[52] = k.age;
        params[53] = k.pitch;
        params[54] = k.flag;
        params[55] = 1.0f;
        const glm::vec3 f = iris_ns::noteFlash(params);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(f[c], k.flash[c], 1e-6f);
    }
    // The flash brightens the whole picture, most in blue.
    ShaderCtx ctx = MusicCtx(2.0f);
    const std::vector<RgbDot> plain = Render(iris, ctx);
    // Age 0, pitch 0 and flag 1 give the low-pitch flash, whose largest part is blue.
    ctx.params[52] = 0.0f;
    ctx.params[53] = 0.0f;
    ctx.params[54] = 1.0f;
    const std::vector<RgbDot> flash = Render(iris, ctx);
    int brighter = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
        ASSERT_GE(flash[i].r, plain[i].r);
        ASSERT_GE(flash[i].b, plain[i].b);
        brighter += flash[i].b > plain[i].b;
    }
    // More than half the dots must gain blue, and no dot may lose red or blue.
    EXPECT_GT(brighter, int(plain.size()) / 2);
}

TEST(IrisShader, VignetteFadesAWideScreenToBlackAtItsEnds) {
    // 480 x 48 dots: uv reaches 10 at the sides, where 1 - 0.11 |uv|^2 is
    // about -10; a flash as bright as this one would turn that white.
    constexpr int w = 480, h = 48;
    ShaderCtx ctx = MusicCtx(1.5f);
    // The resolution is overridden here, and Render sizes its buffer from it.
    ctx.resolution = glm::vec3(w, h, 1.0f);
    // Pitch 1 and flag 1 make the flash white, the hardest case for keeping the edges dark.
    ctx.params[53] = 1.0f;
    ctx.params[54] = 1.0f;
    const std::vector<RgbDot> dots = Render(iris, ctx);
    for (int y = 0; y < h; ++y) {
        // Only the two outermost columns on each side are checked, where the vignette term is far
        // below zero; they must still be exact black.
        for (int x : {0, 1, w - 2, w - 1}) {
            const RgbDot c = dots[size_t(y * w + x)];
            EXPECT_EQ(c.r + c.g + c.b, 0) << x << "," << y;
        }
    }
    const RgbDot centre = dots[size_t(h / 2 * w + w / 2)];
    // The centre stays well lit, so the black edges do not come from a black picture.
    EXPECT_GT(centre.r, 100);
}

TEST(WireIrisShaders, SameBytesWhateverTheThreadCount) {
    auto render = [](const char* threads) {
        // Each render runs in its own child process, so the setenv of TXM_THREADS cannot reach the
        // test process or the other child; with nullptr the variable stays as inherited.
        return RunInChild([=] {
            if (threads) setenv("TXM_THREADS", threads, 1);
            ShaderCtx music = MusicCtx(0.0f);
            for (int k = 0; k < 12; ++k) SetNote(music, k, 1.0f + 0.25f * float(k), float(k) / 11);
            music.params[54] = 1.0f;
            // At each of three times the child draws wire, iris without music, and iris with
            // twelve notes and a flash aged 0.05 t, and writes the bytes to stdout in that order.
            for (float t : {0.0f, 2.7428572f, 5.1f}) {
                ShaderCtx ctx = Ctx(t);
                music.time = t;
                music.params[52] = 0.05f * t;
                for (const std::vector<RgbDot>& dots :
                     {Render(wire, ctx), Render(iris, ctx), Render(iris, music)}) {
                    // Each RgbDot is written as 3 bytes; the size check of 3 × 3 × 3 × kW × kH
                    // below holds the output to that.
                    fwrite(dots.data(), 3, dots.size(), stdout);
                }
            }
            return 0;
        });
    };
    const ChildResult one = render("1"), all = render(nullptr);
    ASSERT_TRUE(one.Exited(0));
    ASSERT_TRUE(all.Exited(0));
    EXPECT_EQ(one.out.size(), 3u * 3u * 3u * kW * kH);
    // One thread and the default thread count must produce the same bytes.
    EXPECT_TRUE(one.out == all.out);
}

TEST(WireIrisShaders, FastFormsDrawThePlainPictures) {
    ShaderCtx music = MusicCtx(4.2f);
    for (int k = 0; k < 12; ++k) SetNote(music, k, 4.5f + 0.25f * float(k), float(k) / 11);
    music.params[52] = 0.05f;
    music.params[53] = 0.7f;
    music.params[54] = 1.0f;
    // Wire does the same arithmetic in both forms. Iris's fast form takes
    // its sines, powers and angles from vector code within an ulp or two.
    struct Case {
        const char* name;
        ShaderFn plain;
        ShaderRowFn fast;
        ShaderCtx ctx;
        int columns;
        float tolerance;
    };
    // With 37 and 9 columns each row ends in a partial packet. The comparison still reads both
    // buffers with a row stride of kW.
    const Case cases[] = {
        {"wire", wire, packed::wire, Ctx(1.3f), kW, 0.0f},
        {"wire, a partial packet per row", wire, packed::wire, Ctx(6.02f), 37, 0.0f},
        {"iris without music", iris, packed::iris, Ctx(2.9f), kW, 1e-5f},
        {"iris with music", iris, packed::iris, music, kW, 1e-5f},
        {"iris, a partial packet per row", iris, packed::iris, music, 9, 1e-5f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::vector<glm::vec4> plain = Shade(k.plain, k.ctx);
        const std::vector<glm::vec4> fast = ShadeRows(k.fast, k.ctx, k.columns);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < k.columns; ++x) {
                const glm::vec4 d = glm::abs(plain[size_t(y * kW + x)] - fast[size_t(y * kW + x)]);
                // Wire must match exactly; iris must match to 1e-5 in each of the four channels.
                ASSERT_LE(glm::max(glm::max(d.r, d.g), glm::max(d.b, d.a)), k.tolerance)
                    << x << "," << y;
            }
        }
    }
}
