// Which shaders come in a fast form.
#include "scenes/shaders.h"

namespace {

// A shader's per-dot function paired with its row-at-a-time form.
struct PackedPair {
    ShaderFn plain;
    ShaderRowFn packed;
};

// Matched by function pointer; a shader absent from this table has no fast form.
constexpr PackedPair kPacked[] = {
    {shadertoy::orb, shadertoy::packed::orb},
    {shadertoy::orb_cells, shadertoy::packed::orb_cells},
    {shadertoy::wire, shadertoy::packed::wire},
    {shadertoy::iris, shadertoy::packed::iris},
    {shadertoy::hexlat, shadertoy::packed::hexlat},
    {shadertoy::hive, shadertoy::packed::hive},
    {shadertoy::inversion, shadertoy::packed::inversion},
    {shadertoy::cellsurf, shadertoy::packed::cellsurf},
    {shadertoy::cryo, shadertoy::packed::cryo},
    {shadertoy::honey, shadertoy::packed::honey},
    {shadertoy::conduit, shadertoy::packed::conduit},
    {shadertoy::comb_a, shadertoy::packed::comb_a},
    {shadertoy::cave, shadertoy::packed::cave},
};

}  // namespace

// Scans the table in order and returns the packed form for fn, or null when fn is not listed.
ShaderRowFn PackedForm(ShaderFn fn) {
    for (const PackedPair& pair : kPacked) {
        if (pair.plain == fn) return pair.packed;
    }
    return nullptr;
}
