// The static data of the Brotli format (RFC 7932, section 8 and appendices), generated at build time.
#pragma once

#include <cstdint>

namespace kelto::brotli {

struct Transform {
    const char* prefix;
    int type;  // 0 identity, 1-9 omit last n, 10 upper-case first, 11 upper-case all, 12-20 omit first n-11
    const char* suffix;
};

extern const std::uint8_t kDictionary[122784];
extern const std::uint8_t kUtf8ContextLast[256];        // indexed by the last byte written
extern const std::uint8_t kUtf8ContextBeforeLast[256];  // indexed by the byte before it
extern const Transform kTransforms[121];

}  // namespace kelto::brotli
