// Fuzz support for parsers that read files: the input goes into a file of a
// private directory (on tmpfs where there is one), removed at exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

// The file name in the process's own directory, now holding the bytes.
std::filesystem::path FuzzInputFile(const char* name, const uint8_t* data, size_t size);
