// The soak test (make soak, outside the default suite): the whole show
// several times in a pseudo-terminal that changes size every half second,
// with random keys that never quit, under the sanitizers. Each run must end
// by itself, restore the terminal and report nothing; the peak resident
// memory of each run is printed.
//
// TXM_SOAK_RUNS sets the number of runs (3), TXM_SOAK_BARS the scene length
// in bars (the show's own when unset). Each run starts at 80x24.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/child.h"
#include "support/pty.h"

namespace {

const std::string kRestore = "\033[?1006l\033[?1002l\033[0m\033[?25h\033[?1049l";

int EnvInt(const char* name, int fallback) {
    const std::string v = GetEnv(name);
    return v.empty() ? fallback : std::atoi(v.c_str());
}

// The peak resident memory of a process so far, in kB (0 when unknown).
long PeakKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
}

// Keys that never quit: no Escape (which also starts sequences) and no Ctrl-C.
char SafeKey(std::mt19937& rng) {
    for (;;) {
        const char c = char(rng() % 128);
        if (c != 3 && c != 27) return c;
    }
}

}  // namespace

TEST(Soak, TheWholeShowSurvivesResizesAndKeys) {
    const int runs = EnvInt("TXM_SOAK_RUNS", 3);
    const std::string bars = GetEnv("TXM_SOAK_BARS");
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        std::vector<std::string> args = {TxmPath(), "--nested"};
        if (!bars.empty()) args.insert(args.end(), {"--bars", bars});
        PtyChild child([&](PtyChild& self) { self.Exec(args, {"ALSOFT_DRIVERS=none-at-all"}); }, 80,
                       24);
        std::mt19937 rng(unsigned(run + 1));
        const auto start = std::chrono::steady_clock::now();
        long peakKb = 0;
        bool restored = false;
        while (!restored) {
            restored = child.ReadUntil(
                [](const std::string& s) { return s.find(kRestore) != std::string::npos; }, 500);
            peakKb = std::max(peakKb, PeakKb(child.pid()));
            child.ForgetSeen(4 * kRestore.size());
            if (restored) break;
            ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(15))
                << "the show did not end";
            child.Resize(20 + int(rng() % 200), 6 + int(rng() % 60));
            std::string keys;
            for (int i = int(rng() % 4); i > 0; --i) keys += SafeKey(rng);
            if (!keys.empty()) child.Type(keys);
        }
        const int status = child.Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        const std::string errors = child.Errors();
        EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
        std::printf("run %d: %.1f s, peak resident memory %.1f MB\n", run + 1,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                    double(peakKb) / 1024.0);
    }
}
