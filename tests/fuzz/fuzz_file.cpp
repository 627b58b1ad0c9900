/*
 * Writes fuzz input bytes to a named file inside one directory per process, kept under /dev/shm
 * when that is a directory and the system temp directory otherwise. OwnDirectory makes the
 * directory on its first call and removes it with its contents at exit, so repeated calls with one
 * name overwrite the same file. Any failure aborts.
 */
#include "fuzz_file.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace {

std::filesystem::path MakeOwnDirectory() {
    std::error_code ec;
    std::filesystem::path base = "/dev/shm";
    if (!std::filesystem::is_directory(base, ec)) base = std::filesystem::temp_directory_path();
    std::string pattern = (base / "txm-fuzz-XXXXXX").string();
    // mkdtemp swaps the six trailing X characters in place, so pattern ends up holding the
    // directory actually made.
    if (!mkdtemp(pattern.data())) {
        std::perror("txm fuzz: mkdtemp");
        std::abort();
    }
    return pattern;
}

const std::filesystem::path& OwnDirectory() {
    static const std::filesystem::path dir = [] {
        std::filesystem::path made = MakeOwnDirectory();
        // The exit handler is registered only once the directory exists; its own call to
        // OwnDirectory returns the static already built.
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(OwnDirectory(), ec);
        });
        return made;
    }();
    return dir;
}

}  // namespace

std::filesystem::path FuzzInputFile(const char* name, const uint8_t* data, size_t size) {
    const std::filesystem::path path = OwnDirectory() / name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) {
        std::perror("txm fuzz: writing the input file");
        std::abort();
    }
    return path;
}
