/*
 * Writes the show into a video file through ffmpeg child processes. RenderPass pipes the headless
 * run's raw RGB frames into a hidden video file. SoundPass then muxes in the recorded audio as a
 * hidden finished file, and ExportVideo renames that onto the target; a gif skips the sound pass
 * and is rendered straight into the finished file. The hidden paths live in g_hidden, which Fail
 * and the signal handler both read, so every way out can unlink them, and emptying a slot keeps
 * its file. Each Start must be paired with a Finish, which closes the pipe, reaps the child and
 * joins the stderr reader.
 */
#include "app/export.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/demo.h"
#include "headless/headless.h"
#include "music/audio.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

enum class Format { Mp4, Webm, Gif };

// The match ignores letter case, so "clip.MP4" picks Mp4. Any other extension, or none, returns
// false and leaves format unchanged.
bool FormatOf(const fs::path& file, Format& format) {
    std::string ext = file.extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".mp4") {
        format = Format::Mp4;
    } else if (ext == ".webm") {
        format = Format::Webm;
    } else if (ext == ".gif") {
        format = Format::Gif;
    } else {
        return false;
    }
    return true;
}

// The hidden files beside the target, as plain bytes for the signal handler:
// the video pass's, and the finished file before it takes its name.
char g_hidden[2][4096];

// A slot whose first byte is zero is skipped. Only unlink is called, so this can run inside the
// signal handler.
void RemoveHidden() {
    for (const char* path : g_hidden) {
        if (path[0]) unlink(path);
    }
}

// Restoring the default action and raising the signal again ends the process by that signal, with
// the usual status, once the hidden files are gone.
void OnSignal(int sig) {
    RemoveHidden();
    signal(sig, SIG_DFL);
    raise(sig);
}

// Claims a hidden file (created empty, so that no other run takes the name);
// false, with errno set, when it cannot be created.
bool Claim(int slot, const fs::path& path) {
    const std::string text = path.string();
    // The path and its terminator must fit the 4096-byte slot, so a path of exactly 4096
    // characters is refused.
    if (text.size() >= sizeof g_hidden[slot]) {
        errno = ENAMETOOLONG;
        return false;
    }
    // O_EXCL fails when the name already exists, so another run's file is never taken over. The
    // slot is filled only after creation succeeds, so the handler never removes a file this run
    // did not create.
    const int fd = open(text.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    close(fd);
    std::memcpy(g_hidden[slot], text.c_str(), text.size() + 1);
    return true;
}

// A running ffmpeg: its standard input, and what it says on standard error.
struct Encoder {
    // said is appended to by the reader thread and read by Finish only after the join.
    pid_t pid = -1;
    std::FILE* in = nullptr;
    std::thread reader;
    std::string said;
};

bool Start(Encoder& e, const std::string& program, std::vector<std::string> args) {
    int in[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    // The program and the quiet, overwrite-always flags go ahead of the caller's arguments. argv
    // points into args, which lives until execv.
    args.insert(args.begin(), {program, "-hide_banner", "-loglevel", "error", "-y"});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    e.pid = fork();
    // In the child, stdout goes to /dev/null and stderr to the pipe. Because the pipes are
    // close-on-exec, only the dup2 copies survive execv. If execv fails, the child exits with 127,
    // which Finish reports as "could not be started".
    if (e.pid == 0) {
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(in[0], STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent must drop its copy of the pipe's write end, or the reader would never see end of
    // file.
    close(in[0]);
    close(err[1]);
    if (e.pid < 0) {
        close(in[1]);
        close(err[0]);
        return false;
    }
    e.in = fdopen(in[1], "wb");
    // The thread holds e by reference, so the Encoder must outlive the join in Finish. Draining
    // stderr keeps ffmpeg from blocking on a full error pipe.
    e.reader = std::thread([&e, fd = err[0]] {
        char buf[4096];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) != 0;) {
            if (n > 0) {
                e.said.append(buf, size_t(n));
            } else if (errno != EINTR) {
                break;
            }
        }
        close(fd);
    });
    return true;
}

// Closes ffmpeg's input and waits for it: "" when it succeeded, else its
// reason in one line.
std::string Finish(Encoder& e) {
    // Closing the input gives ffmpeg end of file, so it can finish and exit before waitpid
    // (retried on EINTR) reaps it.
    if (e.in) std::fclose(e.in);
    e.in = nullptr;
    int status = 0;
    while (waitpid(e.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (e.reader.joinable()) e.reader.join();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
    // The reason is ffmpeg's last non-blank line: "a\nb\n" trims to "a\nb" and yields "b". Only
    // when stderr was empty does the signal or exit status speak.
    std::string said = e.said;
    while (!said.empty() && std::isspace(static_cast<unsigned char>(said.back()))) said.pop_back();
    const size_t cut = said.find_last_of('\n');
    if (cut != std::string::npos) said = said.substr(cut + 1);
    if (!said.empty()) return said;
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    if (WEXITSTATUS(status) == 127) return "it could not be started";
    return "it exited with status " + std::to_string(WEXITSTATUS(status));
}

// A gif gets a filter graph that splits the input, builds one palette from the changing pixels and
// applies it. "-loop 0" makes the gif repeat without end.
std::vector<std::string> VideoCodec(Format format) {
    switch (format) {
        case Format::Mp4:
            return {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p"};
        case Format::Webm:
            return {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used",
                    "8",    "-row-mt",    "1",         "-b:v",     "0",
                    "-crf", "30",         "-pix_fmt",  "yuv420p"};
        case Format::Gif:
            break;
    }
    // One palette for the whole clip, made from what changes.
    return {"-vf", "split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]paletteuse", "-loop", "0"};
}

// Only Mp4 and Webm reach this, since a gif has no sound pass. Mp4 takes AAC with the index moved
// to the front; Webm takes Opus.
std::vector<std::string> AudioCodec(Format format) {
    if (format == Format::Mp4) return {"-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart"};
    return {"-c:a", "libopus", "-b:a", "128k"};
}

// The progress line is cleared first so the message stands on its own line. The result is always
// 1.
int Fail(const std::string& message) {
    HeadlessProgressClear();
    std::fprintf(stderr, "txm: %s\n", message.c_str());
    RemoveHidden();
    return 1;
}

// The first pass: the run's frames through ffmpeg into the hidden video file
// (for a gif, the finished clip). The exit status, with frames set.
int RenderPass(const Options& opt, const std::string& ffmpeg, Format format, int w, int h,
               const fs::path& video, int64_t& frames) {
    Encoder e;
    // ffmpeg reads rgb24 frames of w x h pixels at opt.fps from its standard input.
    std::vector<std::string> args = {"-f",       "rawvideo",
                                     "-pix_fmt", "rgb24",
                                     "-s",       std::to_string(w) + "x" + std::to_string(h),
                                     "-r",       std::to_string(opt.fps),
                                     "-i",       "pipe:0"};
    for (const std::string& a : VideoCodec(format)) args.push_back(a);
    args.push_back(video.string());
    if (!Start(e, ffmpeg, args)) return Fail("ffmpeg could not be started");
    if (!HeadlessBegin(opt.gridCols, opt.gridRows, opt.dotPx, opt.fps, w, h, e.in, true)) {
        // ffmpeg is finished before the hidden files are removed, so its pipe is closed and the
        // child reaped.
        Finish(e);
        RemoveHidden();
        std::fprintf(stderr,
                     "txm: a %dx%d cell grid drawn into %dx%d pixels is too large to render\n",
                     opt.gridCols, opt.gridRows, w, h);
        return 2;
    }
    HeadlessQuietFailure();
    const int status = RunPlaylist(opt.sceneName ? opt.sceneName->c_str() : nullptr, opt.bars);
    HeadlessProgressEnd();
    frames = HeadlessFrames();
    // Frames are flushed and the result is captured before Finish closes the stream, so buffered
    // frames reach ffmpeg.
    const bool wrote = std::fflush(e.in) == 0 && !HeadlessFailed();
    const std::string reason = Finish(e);
    // A failing playlist's status is returned as it is, ahead of any ffmpeg reason.
    if (status != 0) {
        RemoveHidden();
        return status;
    }
    if (!reason.empty()) return Fail("ffmpeg failed: " + reason);
    if (!wrote) return Fail("the frames could not be handed to ffmpeg");
    return 0;
}

// The second pass: the video with the soundtrack the run played, made from
// its recorded audio calls, into the hidden finished file.
int SoundPass(const std::string& ffmpeg, Format format, const fs::path& video,
              const fs::path& finished, int64_t lengthUs) {
    std::vector<int16_t> pcm;
    int rate = 0;
    // The first frame shows the clock's first microsecond: the run starts at 1 s.
    const bool sound = AudioRenderRecorded(1000000, lengthUs, pcm, rate);
    // With sound, input 0 is the video and input 1 is raw stereo s16le PCM on stdin at the
    // rendered rate. The video stream is copied and only the audio is encoded.
    std::vector<std::string> args = {"-i", video.string()};
    if (sound) {
        for (const char* a : {"-f", "s16le", "-ac", "2", "-ar"}) args.push_back(a);
        args.push_back(std::to_string(rate));
        for (const char* a : {"-i", "pipe:0", "-map", "0:v", "-map", "1:a", "-c:v", "copy"})
            args.push_back(a);
        for (const std::string& a : AudioCodec(format)) args.push_back(a);
    } else {
        std::fprintf(stderr, "note: the run played no soundtrack, so the video is silent\n");
        for (const char* a : {"-c", "copy"}) args.push_back(a);
    }
    args.push_back(finished.string());
    Encoder e;
    if (!Start(e, ffmpeg, args)) return Fail("ffmpeg could not be started");
    bool wrote = true;
    // Since SIGPIPE is ignored, an ffmpeg that stops reading shows up as a short write rather than
    // killing the process.
    if (sound) wrote = std::fwrite(pcm.data(), sizeof pcm[0], pcm.size(), e.in) == pcm.size();
    const std::string reason = Finish(e);
    if (!reason.empty()) return Fail("ffmpeg failed: " + reason);
    if (!wrote) return Fail("the soundtrack could not be handed to ffmpeg");
    return 0;
}

}  // namespace

int ExportVideo(const Options& opt) {
    const fs::path target = *opt.exportFile;
    Format format = Format::Mp4;
    if (!FormatOf(target, format)) {
        std::fprintf(stderr, "txm: --export writes .mp4, .webm or .gif files, not '%s'\n",
                     target.c_str());
        return 2;
    }
    if (opt.gridCols <= 0 || opt.gridRows <= 0 || opt.dotPx <= 0 || opt.fps <= 0) {
        std::fprintf(stderr, "txm: --export needs a positive grid, dot size and frame rate\n");
        return 2;
    }
    const std::string ffmpeg = FindOnPath(GetEnv("PATH"), "ffmpeg");
    if (ffmpeg.empty()) {
        std::fprintf(stderr, "txm: --export needs ffmpeg (Debian package ffmpeg) on PATH\n");
        return 1;
    }
    // The dot image at the dot size unless --render says otherwise; encoders
    // want even sizes.
    int w = opt.outW > 0 && opt.outH > 0 ? opt.outW : 2 * opt.gridCols * opt.dotPx;
    int h = opt.outW > 0 && opt.outH > 0 ? opt.outH : 4 * opt.gridRows * opt.dotPx;
    w += w % 2;
    h += h % 2;

    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string name = target.filename().string();
    // For "clip.mp4" the hidden names are ".clip.mp4.txm-video.mkv" and
    // ".clip.mp4.txm-partial.mp4", beside the target.
    const fs::path video = dir / ("." + name + ".txm-video.mkv");
    const fs::path finished = dir / ("." + name + ".txm-partial" + target.extension().string());
    const bool gif = format == Format::Gif;
    // A gif claims only slot 0, for the finished file. Otherwise, if claiming slot 1 fails, Fail
    // removes the file already claimed in slot 0.
    if (!Claim(0, gif ? finished : video) || (!gif && !Claim(1, finished))) {
        return Fail("cannot write " + target.string() + ": " + std::strerror(errno));
    }
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, OnSignal);
    signal(SIGPIPE, SIG_IGN);  // a failed ffmpeg shows as a failed write

    int64_t frames = 0;
    int status = RenderPass(opt, ffmpeg, format, w, h, gif ? finished : video, frames);
    if (status != 0) return status;
    if (!gif) {
        // The clip's length in microseconds is the frame count times one frame's duration.
        status = SoundPass(ffmpeg, format, video, finished, frames * HeadlessFrameUs());
        if (status != 0) return status;
        // Once muxed, the video pass's file is no longer needed. Its slot is cleared so that a
        // later failure does not unlink it again.
        unlink(g_hidden[0]);
        g_hidden[0][0] = 0;
    }
    std::error_code error;
    fs::rename(finished, target, error);
    if (error) return Fail("cannot write " + target.string() + ": " + error.message());
    // The slot that held the finished file is cleared only after the rename, so a failed rename
    // still gets it removed.
    g_hidden[gif ? 0 : 1][0] = 0;
    std::fprintf(stderr, "exported %lld frames to %s\n", (long long)frames, target.c_str());
    return 0;
}
