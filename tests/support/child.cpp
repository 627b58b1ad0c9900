/*
 * Runs code, or the txm program, in a forked child whose output is collected over two pipes, and
 * reruns a test body in a freshly started copy of the test program. RunInChild does the forking;
 * RunTxm builds on it with execv. ExpectInFreshProcess uses gtest's exit test. Temporary
 * directories and whole-file reads and writes round it off.
 */
#include "support/child.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/platform.h"

bool ChildResult::Exited(int code) const {
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

bool ChildResult::KilledBy(int sig) const {
    return WIFSIGNALED(status) && WTERMSIG(status) == sig;
}

std::string TxmPath() {
    return (SelfDir() / "txm").string();
}

std::filesystem::path TxmCopy(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    const fs::path exe = dir / "txm";
    fs::copy_file(TxmPath(), exe);
    // Paths are made relative to the resolved data tree, so the links below point at the real
    // files even when data is itself a link.
    const fs::path real = fs::canonical(SelfDir() / "data");
    fs::create_directory(dir / "data");
    for (const fs::directory_entry& e :
         fs::recursive_directory_iterator(real, fs::directory_options::follow_directory_symlink)) {
        const fs::path copy = dir / "data" / fs::relative(e.path(), real);
        if (e.is_directory()) {
            fs::create_directory(copy);
        } else {
            // Only files become links, so a test can replace one of them in dir without touching
            // the real data.
            fs::create_symlink(e.path(), copy);
        }
    }
    return exe;
}

ChildResult RunTxm(std::vector<std::string> args, const std::vector<std::string>& env) {
    args.insert(args.begin(), TxmPath());
    return RunInChild([&] {
        // putenv keeps the pointer rather than copying the string, so the strings of env must stay
        // alive until execv or exit.
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails, giving the shell's usual code for a program that cannot
        // run.
        return 127;
    });
}

ChildResult RunInChild(const std::function<int()>& body) {
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) std::abort();
    // Flushing before fork keeps buffered output from being written twice, once by each process.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        close(outPipe[0]);
        close(errPipe[0]);
        int code = body();
        std::fflush(stdout);
        std::fflush(stderr);
        // _exit skips atexit handlers and static destructors of the state copied from the parent.
        _exit(code);
    }
    close(outPipe[1]);
    close(errPipe[1]);

    ChildResult result;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int openPipes = 2;
    // Both pipes are read together, so a child filling one pipe never blocks while the parent
    // waits on the other.
    while (openPipes > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --openPipes;
            }
        }
    }
    // The child is reaped only after both pipes closed, retrying when a signal interrupts the
    // wait.
    while (waitpid(pid, &result.status, 0) < 0 && errno == EINTR) {
    }
    return result;
}

namespace {

[[noreturn]] void ReportAndExit(const std::function<std::string()>& body) {
    const std::string wrong = body();
    std::fputs(wrong.c_str(), stderr);
    std::fflush(stderr);
    // An empty report exits 0; anything else is printed and exits 1, which EXPECT_EXIT counts as a
    // failure.
    std::_Exit(wrong.empty() ? 0 : 1);
}

}  // namespace

void ExpectInFreshProcess(const std::function<std::string()>& body) {
    // The threadsafe style starts the program again instead of forking it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ReportAndExit(body), ::testing::ExitedWithCode(0), "");
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "txm-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
}

void WriteTextFile(const std::filesystem::path& path, const std::string& text, bool executable) {
    std::ofstream(path, std::ios::binary) << text;
    if (executable) {
        std::filesystem::permissions(path, std::filesystem::perms(0755),
                                     std::filesystem::perm_options::replace);
    }
}

std::string ReadTextFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
