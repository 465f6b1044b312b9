// PNG pictures in and out of host frames, at 8 bits per channel. Rows go
// straight between the file's codec and the frame's rows: libpng puts the
// channels in the frame's order, and row pointers take care of orientation
// and stride. A float frame is read as 8-bit rows into its own rows, each
// widened in place through a table, and written through one scratch row. A
// reader or encoder keeps its buffers from one picture to the next, so a
// sequence allocates once. Errors come back as one line of text.
#pragma once

#include "TestFrame.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace RenderTool {

// What a picture may be before anything is allocated for it.
struct PictureLimits {
    static constexpr int kMaxSide = 16384;
    static constexpr uint64_t kDefaultMaxPixels = 40000000;  // 8K UHD fits
    static constexpr uint64_t kMaxFileBytes = uint64_t(1) << 30;
    uint64_t maxPixels = kDefaultMaxPixels;
};

class PngReader {
public:
    // Reads the regular file `path` into `frame`, which is made anew only
    // when its size or format differs from the picture's (row 0 on top).
    bool Read(const std::string& path, PixelFormat format, const PictureLimits& limits,
              std::unique_ptr<TestHost::TestFrame>& frame, std::string& error);

private:
    std::vector<uint8_t*> m_rows;
};

class PngEncoder {
public:
    // Encodes the frame as an 8-bit RGBA PNG into `bytes` (replacing what
    // was there, keeping its capacity).
    bool Encode(const TestHost::TestFrame& frame, std::vector<uint8_t>& bytes, std::string& error);

private:
    std::vector<uint8_t> m_row;  // one 8-bit row for float frames
};

}  // namespace RenderTool
