#include "PngFile.h"

#include "Files.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace RenderTool {

namespace {

// libpng reports errors by longjmp to the setjmp of the function that called
// it. Every function below that calls setjmp holds only trivially
// destructible locals, so the jump skips no destructor.

struct ErrorText {
    char text[160] = {};
};

void OnError(png_structp png, png_const_charp message) {
    auto* error = static_cast<ErrorText*>(png_get_error_ptr(png));
    std::snprintf(error->text, sizeof(error->text), "%s", message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

bool AlphaFirst(PixelFormat format) { return format == PF_ARGB8 || format == PF_ARGB32F; }
bool IsFloat(PixelFormat format) { return format == PF_BGRA32F || format == PF_ARGB32F; }

// --- reading -----------------------------------------------------------------

// The header, and the bytes of filtered rows the file's data must inflate
// to: a filter byte and the packed samples of each row (of each pass, when
// interlaced).
bool ReadHeader(png_structp png, png_infop info, std::FILE* file, png_uint_32* width, png_uint_32* height,
                uint64_t* rawBytes) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_sig_bytes(png, 8);  // the caller checked the signature
    // The caller applies its own limits to the header, with its own message.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    // Of the chunks libpng knows, the tool uses only IHDR, PLTE, tRNS, IDAT
    // and IEND: the others, and unknown ones, are skipped as they stream by
    // and never held in memory, whatever length they declare (libpng's text
    // handlers would allocate a chunk at its declared length first).
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    const uint64_t bitsPerPixel = uint64_t(png_get_channels(png, info)) * png_get_bit_depth(png, info);
    const auto rows = [&](uint64_t count, uint64_t pixels) {
        return pixels == 0 ? 0 : count * (1 + (pixels * bitsPerPixel + 7) / 8);
    };
    if (png_get_interlace_type(png, info) == PNG_INTERLACE_NONE) {
        *rawBytes = rows(*height, *width);
    } else {
        *rawBytes = 0;
        for (int pass = 0; pass < 7; ++pass)
            *rawBytes += rows(PNG_PASS_ROWS(uint64_t(*height), pass), PNG_PASS_COLS(uint64_t(*width), pass));
    }
    return true;
}

// Deflate stores at most 258 bytes in a match of at least 2 bits: no data
// inflates to more than about 1032 times its size.
constexpr uint64_t kMostInflation = 1032;

// What the chunks ahead of the picture's rows hold: the bytes of image data
// (IDAT chunks) from the first chunk after the signature to the end of the
// first run of IDAT chunks, counted as far as the file holds them, and the
// first other chunk on the way that declares more bytes than the file has
// left. The walk stops at a data chunk once there are `enough` bytes of data
// (with none asked for, at the first one).
struct ChunkWalk {
    uint64_t dataBytes = 0;
    char cutType[5] = {};  // the type of a chunk that runs past the file's end
    uint64_t cutLength = 0;
};

bool ChunkType(const unsigned char* type) {
    return std::all_of(type, type + 4, [](unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; });
}

// Reads beside the stream, whose position stays. False when the file cannot
// be read.
bool WalkChunks(int fd, uint64_t fileSize, uint64_t enough, ChunkWalk* walk) {
    unsigned char buffer[16384];
    uint64_t start = 0, end = 0;  // the file's bytes the buffer holds
    bool inData = false;
    *walk = ChunkWalk{};
    for (uint64_t at = 8; at + 8 <= fileSize;) {
        if (at + 8 > end) {
            const ssize_t got = pread(fd, buffer, sizeof(buffer), off_t(at));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return false;
            if (got < 8) break;
            start = at;
            end = at + uint64_t(got);
        }
        const unsigned char* head = buffer + (at - start);
        const uint64_t length = png_get_uint_32(head), held = std::min(length, fileSize - (at + 8));
        const bool data = std::memcmp(head + 4, "IDAT", 4) == 0;
        if (!data && (inData || std::memcmp(head + 4, "IEND", 4) == 0 || !ChunkType(head + 4))) break;
        if (data) {
            if (walk->dataBytes >= enough) break;
            walk->dataBytes += held;
        } else if (held < length) {
            std::memcpy(walk->cutType, head + 4, 4);
            walk->cutLength = length;
            break;
        }
        inData = data;
        at += 12 + length;  // length, type, data, CRC
    }
    return true;
}

// Any PNG becomes 8-bit rows of four channels in the frame's order: B, G, R,
// A or A, R, G, B (opaque pictures get alpha 255, 16-bit samples are rounded).
bool ChooseTransforms(png_structp png, png_infop info, bool alphaFirst, size_t* rowBytes) {
    if (setjmp(png_jmpbuf(png))) return false;
    const int depth = png_get_bit_depth(png, info);
    const int type = png_get_color_type(png, info);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (depth == 16) png_set_scale_16(png);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (transparency) png_set_tRNS_to_alpha(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (!(type & PNG_COLOR_MASK_ALPHA) && !transparency)
        png_set_filler(png, 0xFF, alphaFirst ? PNG_FILLER_BEFORE : PNG_FILLER_AFTER);
    if (alphaFirst)
        png_set_swap_alpha(png);
    else
        png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    *rowBytes = png_get_rowbytes(png, info);
    return true;
}

bool ReadRows(png_structp png, uint8_t** rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    return true;
}

// Byte -> nominal float, the host's mapping (255 is 1.0).
const float* ByteToFloat() {
    static const struct Table {
        float v[256];
        Table() {
            for (int i = 0; i < 256; ++i) v[i] = i / 255.0f;
        }
    } table;
    return table.v;
}

struct ReadStruct {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~ReadStruct() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// --- writing -----------------------------------------------------------------

void OnWrite(png_structp png, png_bytep data, size_t size) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    bool stored = true;
    try {
        bytes->insert(bytes->end(), data, data + size);
    } catch (...) {
        stored = false;
    }
    if (!stored) png_error(png, "out of memory");
}

// Nominal float -> byte: clamped to 0..1 (NaN is 0), rounded.
inline uint8_t FloatToByte(float v) {
    const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return static_cast<uint8_t>(c * 255.0f + 0.5f);
}

void FloatRowToBytes(const float* in, int width, uint8_t* out) {
    for (int i = 0; i < width * 4; ++i) out[i] = FloatToByte(in[i]);
}

// Fast deflate with the Up filter: for pictures from a render, about the
// size of the default settings at a fraction of the time.
constexpr int kCompressionLevel = 2;
constexpr int kRowFilter = PNG_FILTER_UP;

bool WriteRows(png_structp png, png_infop info, const TestHost::TestFrame* frame, uint8_t* row) {
    if (setjmp(png_jmpbuf(png))) return false;
    const int width = frame->Width(), height = frame->Height();
    const PixelFormat format = frame->Format();
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, kCompressionLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, kRowFilter);
    png_write_info(png, info);
    if (AlphaFirst(format))
        png_set_swap_alpha(png);
    else
        png_set_bgr(png);
    for (int y = 0; y < height; ++y) {
        const uint8_t* pixels = frame->At(0, y);
        if (IsFloat(format)) {
            FloatRowToBytes(reinterpret_cast<const float*>(pixels), width, row);
            pixels = row;
        }
        png_write_row(png, pixels);
    }
    png_write_end(png, nullptr);
    return true;
}

struct WriteStruct {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~WriteStruct() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

}  // namespace

bool PngReader::Read(const std::string& path, PixelFormat format, const PictureLimits& limits,
                     std::unique_ptr<TestHost::TestFrame>& frame, std::string& error) {
    InputFile file;
    if (!file.Open(path, PictureLimits::kMaxFileBytes, error)) return false;
    unsigned char signature[8];
    if (std::fread(signature, 1, sizeof(signature), file.Get()) != sizeof(signature) ||
        png_sig_cmp(signature, 0, sizeof(signature)) != 0) {
        error = path + " is not a PNG file";
        return false;
    }
    ErrorText why;
    ReadStruct s;
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &why, OnError, OnWarning);
    s.info = s.png ? png_create_info_struct(s.png) : nullptr;
    if (!s.info) {
        error = "cannot read " + path + ": out of memory";
        return false;
    }
    const auto damaged = [&] {
        error = path + " is a damaged PNG file (" + why.text + ")";
        return false;
    };
    // A chunk ahead of the data that runs past the end of the file is named
    // before libpng reads it; the data's own amount is checked once the
    // header tells what it must hold.
    ChunkWalk walk;
    const auto walkChunks = [&](uint64_t enough) {
        if (WalkChunks(fileno(file.Get()), file.Size(), enough, &walk)) return true;
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    };
    if (!walkChunks(0)) return false;
    if (walk.cutLength > 0) {
        std::snprintf(why.text, sizeof(why.text), "its %s chunk of %llu bytes runs past the end of the file",
                      walk.cutType, static_cast<unsigned long long>(walk.cutLength));
        return damaged();
    }
    png_uint_32 width = 0, height = 0;
    uint64_t rawBytes = 0;
    if (!ReadHeader(s.png, s.info, file.Get(), &width, &height, &rawBytes)) return damaged();
    if (width > PictureLimits::kMaxSide || height > PictureLimits::kMaxSide ||
        uint64_t(width) * height > limits.maxPixels) {
        error = path + " is " + std::to_string(width) + "x" + std::to_string(height) + " pixels; pictures are read up to " +
                std::to_string(PictureLimits::kMaxSide) + " pixels on a side and " + std::to_string(limits.maxPixels) +
                " pixels in all (--max-pixels raises the second)";
        return false;
    }
    // The frame is made only for as many pixels as the image data can hold.
    const uint64_t enough = (rawBytes + kMostInflation - 1) / kMostInflation;
    if (!walkChunks(enough)) return false;
    if (walk.dataBytes < enough) {
        std::snprintf(why.text, sizeof(why.text), "its %llu bytes of image data cannot hold %ux%u pixels",
                      static_cast<unsigned long long>(walk.dataBytes), unsigned(width), unsigned(height));
        return damaged();
    }
    size_t rowBytes = 0;
    if (!ChooseTransforms(s.png, s.info, AlphaFirst(format), &rowBytes)) return damaged();
    if (rowBytes != size_t(width) * 4) {
        error = path + " has a pixel layout this tool does not read";
        return false;
    }
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    if (!frame || frame->Width() != w || frame->Height() != h || frame->Format() != format)
        frame = std::make_unique<TestHost::TestFrame>(w, h, format, TestHost::TestFrame::Unset{});

    // 8-bit rows go to the frame's rows; a float row holds its 8-bit row in
    // its first quarter and widens it in place, from the end.
    m_rows.resize(height);
    for (int y = 0; y < h; ++y) m_rows[y] = frame->At(0, y);
    if (!ReadRows(s.png, m_rows.data())) return damaged();
    if (IsFloat(format)) {
        const float* table = ByteToFloat();
        for (int y = 0; y < h; ++y) {
            const uint8_t* in = m_rows[y];
            float* out = reinterpret_cast<float*>(m_rows[y]);
            for (size_t i = rowBytes; i-- > 0;) {
                const uint8_t v = in[i];
                out[i] = table[v];
            }
        }
    }
    return true;
}

bool PngEncoder::Encode(const TestHost::TestFrame& frame, std::vector<uint8_t>& bytes, std::string& error) {
    bytes.clear();
    ErrorText why;
    WriteStruct s;
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &why, OnError, OnWarning);
    s.info = s.png ? png_create_info_struct(s.png) : nullptr;
    if (!s.info) {
        error = "out of memory";
        return false;
    }
    m_row.resize(size_t(frame.Width()) * 4);
    png_set_write_fn(s.png, &bytes, OnWrite, nullptr);
    if (!WriteRows(s.png, s.info, &frame, m_row.data())) {
        error = std::string("cannot encode the picture (") + why.text + ")";
        return false;
    }
    return true;
}

}  // namespace RenderTool
