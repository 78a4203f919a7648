// PNG encoding of one RGBA image (top row first) as an 8-bit RGB file; the
// alpha of the framebuffer means nothing on screen and is dropped. Main thread.
#pragma once
#include <cstdint>
#include <vector>

// Replaces *file with the PNG of the image. scratch holds the filtered rows
// between calls so that a frame loop allocates only while sizes grow. False
// only when the compressor fails.
bool png_encode(const uint8_t* rgba, int32_t width, int32_t height, std::vector<uint8_t>* scratch,
                std::vector<uint8_t>* file);
