/*
 * Turns score text into numbers: integers, floats, beat lengths as ticks, bar:beat positions,
 * pitches by number or letter name, and chords of pitches joined by '+'. Beat lengths go through a
 * private rational parser that takes whole, decimal, fraction and mixed forms. The result is then
 * scaled by kTicksPerBeat and kept only if it comes to a whole tick. Each function returns false
 * on bad input.
 */
#include "score_values.h"

#include <climits>
#include <cstdlib>
#include <sstream>

#include "score.h"

namespace {

// Semitones above C of the letters A..G.
constexpr int kLetterSemitone[] = {9, 11, 0, 2, 4, 5, 7};

// More digits than this are no beat a score can mean, and would overflow.
constexpr size_t kMaxWholeDigits = 9;

// A non-negative rational n / d from "2", "2.25", "3/4" or "1+1/3".
bool ParseRational(const std::string& text, long& num, long& den) {
    // The first '+' splits the text and each side recurses, so "1+1/3" gives (1*3 + 1*1) / (1*3) =
    // 4/3, and "1+1+1" also parses.
    size_t plus = text.find('+');
    if (plus != std::string::npos) {
        long n1, d1, n2, d2;
        if (!ParseRational(text.substr(0, plus), n1, d1)) return false;
        if (!ParseRational(text.substr(plus + 1), n2, d2)) return false;
        // Sums too large to hold are no length a score can mean.
        long a, b;
        return !__builtin_mul_overflow(n1, d2, &a) && !__builtin_mul_overflow(n2, d1, &b) &&
               !__builtin_add_overflow(a, b, &num) && !__builtin_mul_overflow(d1, d2, &den);
    }
    size_t slash = text.find('/');
    if (slash != std::string::npos) {
        int n, d;
        if (!ParseInt(text.substr(0, slash), n) || !ParseInt(text.substr(slash + 1), d)) {
            return false;
        }
        // A zero denominator is refused here so that ParseTicks never divides by zero.
        if (n < 0 || d <= 0) return false;
        num = n;
        den = d;
        return true;
    }
    size_t dot = text.find('.');
    std::string whole = text.substr(0, dot);
    std::string frac = dot == std::string::npos ? "" : text.substr(dot + 1);
    // "2.25" reads its digits "225" as 225 over 100. ".5" and "-1" are refused, and "2." is read
    // as 2/1.
    if (whole.empty() || frac.size() > 4 || whole.size() > kMaxWholeDigits) return false;
    num = 0;
    den = 1;
    for (char c : whole + frac) {
        if (c < '0' || c > '9') return false;
        num = num * 10 + (c - '0');
    }
    for (size_t i = 0; i < frac.size(); ++i) den *= 10;
    return true;
}

}  // namespace

bool ParseInt(const std::string& text, int& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    // Trailing text fails the end check, but strtol still accepts leading whitespace and a sign.
    if (*end != '\0' || v < -1000000 || v > 1000000) return false;
    out = int(v);
    return true;
}

bool ParseFloat(const std::string& text, float& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtof(text.c_str(), &end);
    return *end == '\0';
}

bool ParseTicks(const std::string& beats, int& ticks) {
    long num, den;
    if (!ParseRational(beats, num, den)) return false;
    long scaled;
    // A length that does not land on a whole tick is refused, not rounded.
    if (__builtin_mul_overflow(num, long(kTicksPerBeat), &scaled) || scaled % den != 0) {
        return false;
    }
    if (scaled / den > INT_MAX) return false;
    ticks = int(scaled / den);
    return true;
}

bool ParsePosition(const std::string& text, int bars, int& tick) {
    size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    int bar, beat;
    if (!ParseInt(text.substr(0, colon), bar) || bar < 1 || bar > bars) return false;
    // Beats count from 1, so "3:1" is tick 2 * kTicksPerBar; a beat below 1 is refused.
    if (!ParseTicks(text.substr(colon + 1), beat) || beat < kTicksPerBeat) return false;
    beat -= kTicksPerBeat;
    if (beat >= kTicksPerBar) return false;
    tick = (bar - 1) * kTicksPerBar + beat;
    return true;
}

bool ParsePitch(const std::string& text, int& pitch) {
    if (ParseInt(text, pitch)) return pitch >= 0 && pitch <= 127;
    if (text.size() < 2 || text[0] < 'A' || text[0] > 'G') return false;
    int semitone = kLetterSemitone[text[0] - 'A'];
    size_t i = 1;
    if (text[i] == '#')
        semitone++, i++;
    else if (text[i] == 'b')
        semitone--, i++;
    int octave;
    if (!ParseInt(text.substr(i), octave)) return false;
    // "A4" gives 12 * 5 + 9 = 69, and "Cb-1" gives -1, which fails the range check.
    pitch = 12 * (octave + 1) + semitone;
    return pitch >= 0 && pitch <= 127;
}

bool ParseChord(const std::string& text, std::vector<int>& pitches) {
    pitches.clear();
    std::stringstream in(text);
    std::string one;
    while (std::getline(in, one, '+')) {
        int pitch;
        if (!ParsePitch(one, pitch)) return false;
        pitches.push_back(pitch);
    }
    // An empty token such as the one in "C4++E4" fails ParsePitch, but getline yields no token
    // after a trailing '+', so "C4+" is accepted.
    return !pitches.empty();
}
