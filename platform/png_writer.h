#pragma once
// PNG writing for screenshots and frame dumps.
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Encodes width x height A8R8G8B8 pixels (rows top first) as an 8-bit RGBA
// PNG, or RGB when keepAlpha is false. Empty on failure.
std::vector<uint8_t> EncodePng(uint32_t width, uint32_t height, const uint32_t* argb, bool keepAlpha);

// Writes the encoded image to path. False (and a reason in error) on failure.
bool WritePng(const std::string& path, uint32_t width, uint32_t height, const uint32_t* argb, bool keepAlpha,
              std::string* error = nullptr);

}  // namespace plat
