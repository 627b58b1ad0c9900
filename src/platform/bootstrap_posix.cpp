/*
 * Relaunches the running program inside a fullscreen terminal emulator when a graphical display is
 * present. RunBootstrap walks a fixed list of emulators in order, skipping any not found on PATH,
 * and Launch forks, execs the emulator with the program's own path and argument, and waits for it.
 * An exec failure in the child surfaces as exit code 127, which moves the search on to the next
 * emulator; otherwise the child's exit code is returned. -1 means no display, no executable path,
 * no usable emulator, or a failed fork or wait.
 */
#include "platform/bootstrap.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

// Each command line goes on with the program's own path and its argument.
struct Emulator {
    const char* program;
    std::vector<const char*> options;
};

const Emulator kEmulators[] = {
    {"kitty", {"--start-as=fullscreen", "--"}},
    {"foot", {"-F"}},
    {"alacritty", {"-o", "window.startup_mode=\"Fullscreen\"", "-e"}},
};

// A child that itself exits with 127 is read the same way and the next emulator is tried.
constexpr int kExecFailed = 127;

// Forks and runs the emulator; the child's wait status, or -1 when fork fails.
int Launch(const Emulator& emu, const std::string& self, const char* arg) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(emu.program));
    for (const char* opt : emu.options) argv.push_back(const_cast<char*>(opt));
    argv.push_back(const_cast<char*>(self.c_str()));
    argv.push_back(const_cast<char*>(arg));
    // execvp needs the argument array ended by a null pointer.
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        execvp(emu.program, argv.data());
        // _exit rather than exit, so the child does not run the parent's atexit handlers or flush
        // its copied stdio buffers.
        _exit(kExecFailed);
    }
    int status = 0;
    // Waits again when a signal interrupts the wait; any other error gives -1.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

}  // namespace

int RunBootstrap(const char* arg) {
    if (GetEnv("WAYLAND_DISPLAY").empty() && GetEnv("DISPLAY").empty()) return -1;
    const std::string self = SelfPath();
    if (self.empty()) return -1;

    const std::string path = GetEnv("PATH");
    for (const Emulator& emu : kEmulators) {
        if (FindOnPath(path, emu.program).empty()) continue;
        int status = Launch(emu, self, arg);
        if (status < 0) return -1;
        if (WIFEXITED(status) && WEXITSTATUS(status) == kExecFailed) continue;
        std::printf("Ran the show in a fullscreen %s window.\n", emu.program);
        std::fflush(stdout);
        // A child ended by a signal yields 1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    }
    return -1;
}

// Does nothing on this platform.
void SignalNestedStarted() {}
