// The picture decoder compiled into the fuzz targets themselves, so that the
// fuzzer sees its branches and the sanitizers its memory; with the two
// formats the show reads.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#include <stb_image.h>
