// Process and file services: the clock, sleeping, the executable's own
// location with the data directory next to it, the environment and whole-file
// reading.
//
// Nothing here raises or prints: an unreadable executable link gives empty
// paths, an unset variable an empty string, an unreadable file false. All of
// it is safe to call from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

// A stand-in for the terminal and the wall clock. Headless rendering installs
// one before any other thread starts, and from then on, for the rest of the
// process, the terminal layer hands it every frame and asks it the size, and
// the clock reads its time.
struct FrameSink {
    void (*write)(const char* data, size_t length);  // one whole frame
    // The size in cells; false once it can take no more frames.
    bool (*size)(int& cols, int& rows);
    int64_t (*nowUs)();
};
void InstallFrameSink(const FrameSink& sink);
// The installed sink, or null while frames go to the terminal.
const FrameSink* InstalledFrameSink();
// Whether a frame sink stands in for the terminal (a headless run).
bool RunsHeadless();

// Microseconds on the monotonic clock (the frame sink's clock while one is
// installed). All show timing uses it.
int64_t NowUs();
// Microseconds on the monotonic clock, real time even while rendering
// headless: for measuring how long work takes.
int64_t MonotonicUs();
// Sleeps for ms milliseconds, resuming after signals; returns at once for 0.
void SleepMs(unsigned ms);

// The running executable, from "/proc/self/exe"; empty when unreadable.
std::filesystem::path SelfPath();
std::filesystem::path SelfDir();
// SelfDir()/"data"/name, or the relative data/name when SelfDir() is empty.
// Nothing else is searched and existence is not checked.
std::filesystem::path DataPath(const char* name);

// The first non-empty element of the PATH-style list that holds an
// executable program, joined with the program's name; "" when there is none.
// Empty elements would mean the current directory, which is never searched.
std::string FindOnPath(const std::string& pathList, const char* program);

// The variable's value; unset and empty are the same: "".
std::string GetEnv(const char* name);

// Replaces out with the whole file. False, with out untouched, when the file
// cannot be opened or read to its end.
bool ReadFileBytes(const std::filesystem::path& path, std::string& out);
