/*
 * Implements the process services on POSIX. Once a frame sink is installed, NowUs reads the sink's
 * clock and SleepMs returns at once, so a headless run never really sleeps. The remaining
 * functions search PATH, resolve the executable through /proc, and read whole files.
 */
#include "platform/platform.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

// No lock guards these two globals: readers depend on InstallFrameSink running before other
// threads start.
FrameSink g_sink;
bool g_sinkInstalled = false;

}  // namespace

void InstallFrameSink(const FrameSink& sink) {
    g_sink = sink;
    g_sinkInstalled = true;
}

const FrameSink* InstalledFrameSink() {
    return g_sinkInstalled ? &g_sink : nullptr;
}

bool RunsHeadless() {
    return g_sinkInstalled;
}

int64_t MonotonicUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t NowUs() {
    return g_sinkInstalled ? g_sink.nowUs() : MonotonicUs();
}

void SleepMs(unsigned ms) {
    if (ms == 0 || g_sinkInstalled) return;
    // Splits ms into whole seconds and nanoseconds: 2500 gives {2, 500000000}.
    timespec left{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    // nanosleep stores the unslept time in left, so each retry after a signal sleeps only the
    // remainder.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

std::string FindOnPath(const std::string& pathList, const char* program) {
    size_t start = 0;
    // Using <= visits the element after the last colon. Empty elements (a leading or trailing
    // colon, or "::") fail end > start and are skipped: for "/bin::/usr/bin" only /bin and
    // /usr/bin are tried.
    while (start <= pathList.size()) {
        size_t end = pathList.find(':', start);
        if (end == std::string::npos) end = pathList.size();
        if (end > start) {
            std::string candidate = pathList.substr(start, end - start) + "/" + program;
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return "";
}

std::filesystem::path SelfPath() {
    std::vector<char> buf(256);
    for (;;) {
        // readlink adds no terminating null, so the path is built from n bytes.
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        // A full buffer may hold a cut-off path: try again with more room.
        if (size_t(n) < buf.size()) return std::string(buf.data(), size_t(n));
        buf.resize(buf.size() * 2);
    }
}

std::filesystem::path SelfDir() {
    return SelfPath().parent_path();
}

std::filesystem::path DataPath(const char* name) {
    std::filesystem::path dir = SelfDir();
    // With SelfDir() "/opt/show", DataPath("x") gives "/opt/show/data/x".
    return (dir.empty() ? std::filesystem::path("data") : dir / "data") / name;
}

std::string GetEnv(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

bool ReadFileBytes(const std::filesystem::path& path, std::string& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::string bytes;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
    // A directory opens fine and then fails to read: that is not an empty file.
    bool ok = !std::ferror(f);
    std::fclose(f);
    if (ok) out.swap(bytes);
    return ok;
}
