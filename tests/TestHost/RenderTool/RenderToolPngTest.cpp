// Pictures in: every PNG layout arrives as the same 8-bit picture in each
// host format, and a picture's size is checked against the limits before
// anything is allocated for it.
#include "RenderToolFixture.h"

#include <png.h>
#include <zlib.h>

#include <malloc.h>
#include <sys/resource.h>

#include <cmath>
#include <csetjmp>

namespace RenderToolTest {
namespace {

// A PNG layout and its samples (one value per sample, at the layout's depth).
struct Layout {
    const char* name;
    int colorType;
    int depth;
    bool interlaced = false;
    bool transparency = false;  // tRNS: palette alphas, or one transparent grey/colour
};

constexpr int kWidth = 11, kHeight = 7;

int Channels(int colorType) {
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;  // grey, palette index
    }
}

// Sample c of pixel (x, y), below 2^depth (palette: an index below 16).
unsigned Sample(const Layout& l, int x, int y, int c) {
    const unsigned top = l.colorType == PNG_COLOR_TYPE_PALETTE ? std::min(16u, 1u << l.depth) : (1u << l.depth);
    return (unsigned(x) * 2654435761u + unsigned(y) * 40503u + unsigned(c) * 9176u) % top;
}

png_color PaletteEntry(int i) { return png_color{png_byte(i * 16), png_byte(255 - i * 9), png_byte(i * i)}; }
png_byte PaletteAlpha(int i) { return png_byte(i * 37 % 256); }  // for the first 8 entries

// 16 -> 8 bits, rounded; smaller depths scale up (1 -> 255, 2 -> 85 ...).
uint8_t To8(unsigned v, int depth) {
    if (depth == 16) return uint8_t(std::lround(v / 257.0));
    return uint8_t(v * 255 / ((1u << depth) - 1));
}

// What the layout's pixel should read as, in B, G, R, A.
cv::Vec4b Expected(const Layout& l, int x, int y) {
    const int d = l.depth;
    switch (l.colorType) {
    case PNG_COLOR_TYPE_GRAY: {
        const unsigned v = Sample(l, x, y, 0);
        const uint8_t g = To8(v, d);
        return cv::Vec4b(g, g, g, l.transparency && v == 1 ? 0 : 255);
    }
    case PNG_COLOR_TYPE_GRAY_ALPHA: {
        const uint8_t g = To8(Sample(l, x, y, 0), d);
        return cv::Vec4b(g, g, g, To8(Sample(l, x, y, 1), d));
    }
    case PNG_COLOR_TYPE_PALETTE: {
        const int i = int(Sample(l, x, y, 0));
        const png_color c = PaletteEntry(i);
        return cv::Vec4b(c.blue, c.green, c.red, l.transparency && i < 8 ? PaletteAlpha(i) : 255);
    }
    case PNG_COLOR_TYPE_RGB:
        return cv::Vec4b(To8(Sample(l, x, y, 2), d), To8(Sample(l, x, y, 1), d), To8(Sample(l, x, y, 0), d), 255);
    default:
        return cv::Vec4b(To8(Sample(l, x, y, 2), d), To8(Sample(l, x, y, 1), d), To8(Sample(l, x, y, 0), d),
                         To8(Sample(l, x, y, 3), d));
    }
}

// libpng's writer; the jump target holds no object with a destructor.
bool WriteRowsOf(png_structp png, png_infop info, const Layout& l, std::vector<png_bytep>& rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, kWidth, kHeight, l.depth, l.colorType,
                 l.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color palette[16];
    png_byte alphas[8];
    for (int i = 0; i < 16; ++i) palette[i] = PaletteEntry(i);
    for (int i = 0; i < 8; ++i) alphas[i] = PaletteAlpha(i);
    if (l.colorType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, std::min(16, 1 << l.depth));
    if (l.transparency) {
        png_color_16 grey{};
        grey.gray = 1;
        if (l.colorType == PNG_COLOR_TYPE_PALETTE)
            png_set_tRNS(png, info, alphas, 8, nullptr);
        else
            png_set_tRNS(png, info, nullptr, 0, &grey);
    }
    png_write_info(png, info);
    if (l.depth < 8) png_set_packing(png);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    return true;
}

bool WriteLayout(const std::string& path, const Layout& l) {
    const int channels = Channels(l.colorType);
    const int bytesPerSample = l.depth == 16 ? 2 : 1;
    std::vector<std::vector<png_byte>> data(kHeight, std::vector<png_byte>(kWidth * channels * bytesPerSample));
    std::vector<png_bytep> rows;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < channels; ++c) {
                const unsigned v = Sample(l, x, y, c);
                png_byte* p = &data[y][(x * channels + c) * bytesPerSample];
                if (bytesPerSample == 2)
                    p[0] = png_byte(v >> 8), p[1] = png_byte(v & 0xFF);
                else
                    p[0] = png_byte(v);
            }
        rows.push_back(data[y].data());
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    const bool ok = WriteRowsOf(png, info, l, rows);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return ok;
}

TEST_F(RenderTool, ReadsEveryPNGLayoutInEveryFormat) {
    const Layout layouts[] = {
        {"grey 1", PNG_COLOR_TYPE_GRAY, 1},
        {"grey 2", PNG_COLOR_TYPE_GRAY, 2},
        {"grey 4", PNG_COLOR_TYPE_GRAY, 4},
        {"grey 8", PNG_COLOR_TYPE_GRAY, 8},
        {"grey 8 with a transparent grey", PNG_COLOR_TYPE_GRAY, 8, false, true},
        {"grey 16", PNG_COLOR_TYPE_GRAY, 16},
        {"grey + alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
        {"grey + alpha 16", PNG_COLOR_TYPE_GRAY_ALPHA, 16},
        {"palette 4", PNG_COLOR_TYPE_PALETTE, 4},
        {"palette 8 with alphas", PNG_COLOR_TYPE_PALETTE, 8, false, true},
        {"RGB 8", PNG_COLOR_TYPE_RGB, 8},
        {"RGB 16", PNG_COLOR_TYPE_RGB, 16},
        {"RGBA 8", PNG_COLOR_TYPE_RGB_ALPHA, 8},
        {"RGBA 16", PNG_COLOR_TYPE_RGB_ALPHA, 16},
        {"RGBA 8 interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true},
        {"palette 8 interlaced", PNG_COLOR_TYPE_PALETTE, 8, true, true},
    };
    // One sequence per host format, a layout per frame. "Aspect Ratio" at
    // its defaults copies the picture.
    const int count = int(sizeof(layouts) / sizeof(layouts[0]));
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(WriteLayout(dir + "/layout" + std::to_string(i) + ".png", layouts[i])) << layouts[i].name;
    for (const char* format : {"bgra8", "argb8", "bgra32f", "argb32f"}) {
        const Result r = RunTool("render 0 " + Quote(dir + "/layout%d.png") + " " + Quote(dir + "/out%d.png") +
                                 " --frames 0-" + std::to_string(count - 1) + " --format " + format);
        ASSERT_EQ(r.status, 0) << format << ": " << r.err;
        for (int i = 0; i < count; ++i) {
            const Layout& l = layouts[i];
            SCOPED_TRACE(std::string(l.name) + ", " + format);
            const cv::Mat back = cv::imread(dir + "/out" + std::to_string(i) + ".png", cv::IMREAD_UNCHANGED);
            ASSERT_EQ(back.type(), CV_8UC4);
            int wrong = 0;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    if (back.at<cv::Vec4b>(y, x) != Expected(l, x, y) && ++wrong < 4)
                        ADD_FAILURE() << x << "," << y << ": " << back.at<cv::Vec4b>(y, x) << " expected "
                                      << Expected(l, x, y);
            EXPECT_EQ(wrong, 0);
        }
    }
}

void Chunk(std::string& file, const char* type, const std::string& data) {
    auto be32 = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) file += char((v >> s) & 0xFF);
    };
    be32(uint32_t(data.size()));
    const std::string body = std::string(type, 4) + data;
    file += body;
    be32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// A file that declares a picture (by default 8-bit RGBA) with the given
// image data, after a private chunk of `padding` bytes when there is one;
// the data in chunks of `chunkBytes` when that is given.
std::string Declaring(uint32_t width, uint32_t height, int depth = 8, int colorType = PNG_COLOR_TYPE_RGB_ALPHA,
                      const std::string& data = "", size_t padding = 0, bool interlaced = false,
                      size_t chunkBytes = 0) {
    std::string ihdr;
    for (uint32_t v : {width, height})
        for (int s = 24; s >= 0; s -= 8) ihdr += char((v >> s) & 0xFF);
    ihdr += std::string{char(depth), char(colorType), 0, 0, char(interlaced ? 1 : 0)};
    std::string file("\x89PNG\r\n\x1A\n", 8);
    Chunk(file, "IHDR", ihdr);
    if (padding > 0) Chunk(file, "prVt", std::string(padding, '\0'));
    const size_t step = chunkBytes > 0 ? chunkBytes : std::max<size_t>(data.size(), 1);
    for (size_t at = 0; at == 0 || at < data.size(); at += step) Chunk(file, "IDAT", data.substr(at, step));
    Chunk(file, "IEND", "");
    return file;
}

// The file up to the end of the data of its first `type` chunk, which is made
// to declare `length` bytes.
std::string CutShort(std::string file, const char* type, uint32_t length) {
    const size_t at = file.find(type);
    if (at == std::string::npos || at < 4) return {};
    const uint32_t held = png_get_uint_32(reinterpret_cast<const png_byte*>(&file[at - 4]));
    for (int i = 0; i < 4; ++i) file[at - 4 + i] = char(length >> (24 - 8 * i));
    return file.substr(0, at + 4 + held);
}

// A zlib stream of `bytes`.
std::string Deflated(const std::string& bytes, int level) {
    std::vector<Bytef> packed(compressBound(uLong(bytes.size())));
    uLongf size = uLongf(packed.size());
    if (compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(bytes.data()), uLong(bytes.size()), level) !=
        Z_OK)
        return {};
    return std::string(packed.begin(), packed.begin() + size);
}

// A zlib stream of `count` zero bytes.
std::string DeflatedZeros(size_t count, int level) { return Deflated(std::string(count, '\0'), level); }

TEST_F(RenderTool, RefusesPicturesLargerThanTheLimits) {
    const std::string out = dir + "/out.png";
    struct Case {
        uint32_t width, height;
        std::string options, mention;
    } cases[] = {
        {20000, 20000, "", "is 20000x20000 pixels; pictures are read up to 16384 pixels on a side"},
        {16385, 10, "", "is 16385x10 pixels"},
        {10, 16385, "", "is 10x16385 pixels"},
        {8000, 8000, "", "and 40000000 pixels in all (--max-pixels raises the second)"},
        {2147483647, 2147483647, "", "is 2147483647x2147483647 pixels"},
        {200, 100, " --max-pixels 19999", "and 19999 pixels in all"},
    };
    std::vector<std::string> present = {"big.png", "in.png"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mention);
        WriteBytes(dir + "/big.png", Declaring(c.width, c.height));
        ExpectRefused(RunTool("render 24 " + Quote(dir + "/big.png") + " " + Quote(out) + c.options), c.mention,
                      present);
    }
    // Within a raised budget the picture is read.
    const cv::Mat wide = Picture(3, 200, 100);
    ASSERT_TRUE(cv::imwrite(dir + "/wide.png", wide));
    EXPECT_EQ(RunTool("render 24 " + Quote(dir + "/wide.png") + " " + Quote(out) + " --max-pixels 20000").status, 0);
}

struct Measured {
    int status = -1;
    long peakKiB = 0;
    std::string err;
};

// Runs the tool with `args` (unquoted words), output discarded; its exit
// status, its peak resident memory and what it wrote to standard error.
Measured RunMeasured(const std::vector<std::string>& args) {
    const std::string errFile = testing::TempDir() + "tool-err-" + std::to_string(getpid());
    const pid_t pid = StartTool(args, errFile);
    int status = 0;
    struct rusage usage {};
    Measured m;
    if (pid >= 0 && wait4(pid, &status, 0, &usage) == pid) {
        m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m.peakKiB = usage.ru_maxrss;
    }
    m.err = ReadBytes(errFile);
    std::remove(errFile.c_str());
    return m;
}

// A file whose image data is far too short for the size it declares is
// damaged, whatever else fills the file: refused before a frame is made for
// it (a float frame of 6324x6324 is 610 MiB). Data that may hold the picture
// but ends after a few rows commits no more than those rows of the frame
// (the address sanitizer's shadow of it is an eighth of its size). A picture
// compressed as far as deflate goes is still read.
TEST_F(RenderTool, RefusesDataTooShortForThePicture) {
    const std::string big = dir + "/big.png", out = dir + "/out.png";
    // The tool's peak memory for a small picture.
    const Measured small = RunMeasured({"render", "24", input, out, "--format", "argb32f", "--jobs", "4"});
    ASSERT_EQ(small.status, 0) << small.err;
    std::remove(out.c_str());
    const long frameKiB = 6324L * 6324 * 16 / 1024;

    const std::string cut = DeflatedZeros(200000, 9).substr(0, 100);  // the first rows of a black picture
    ASSERT_EQ(cut.size(), 100u);
    const std::string tooShort = " is a damaged PNG file (its 100 bytes of image data cannot hold 6324x6324 pixels)";
    const struct Case {
        const char* name;
        std::string bytes, mention;
    } cases[] = {
        {"RGBA 8 without image data", Declaring(6324, 6324),
         " is a damaged PNG file (its 0 bytes of image data cannot hold 6324x6324 pixels)"},
        {"grey 1, 5 KB in all", Declaring(6324, 6324, 1, PNG_COLOR_TYPE_GRAY, cut, 4865), tooShort},
        {"RGBA 8, a private chunk larger than the picture / 1032", Declaring(6324, 6324, 8,
         PNG_COLOR_TYPE_RGB_ALPHA, cut, 160 * 1024), tooShort},
        // Interlaced rows of 8 pixels take 1.875 times the bytes of plain ones
        // (a filter byte for each pass's part): 45 bytes hold only the latter.
        {"grey 1 interlaced, 8x16384", Declaring(8, 16384, 1, PNG_COLOR_TYPE_GRAY, cut.substr(0, 45), 0, true),
         " is a damaged PNG file (its 45 bytes of image data cannot hold 8x16384 pixels)"},
        // Counted at what the file holds, not at what the chunk declares.
        {"grey 1, a data chunk declaring 1 MiB cut after 100 bytes", CutShort(Declaring(6324, 6324, 1,
         PNG_COLOR_TYPE_GRAY, cut), "IDAT", 1 << 20), tooShort},
        {"grey 1, data enough for the picture that ends after 6 rows",
         Declaring(6324, 6324, 1, PNG_COLOR_TYPE_GRAY, DeflatedZeros(5000, 0)), " is a damaged PNG file ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(big, c.bytes);
        ExpectRefused(RunTool("render 24 " + Quote(big) + " " + Quote(out) + " --format argb32f"), big + c.mention,
                      {"big.png", "in.png"});
        const Measured run = RunMeasured({"render", "24", big, out, "--format", "argb32f", "--jobs", "4"});
        EXPECT_EQ(run.status, 1);
        EXPECT_LT(run.peakKiB, small.peakKiB + frameKiB / 4) << "peak KiB, " << small.peakKiB << " for a small picture";
    }

    const std::string flat = dir + "/flat.png";
    ASSERT_TRUE(cv::imwrite(flat, cv::Mat::zeros(1500, 1500, CV_8UC1), {cv::IMWRITE_PNG_COMPRESSION, 9}));
    const Result r = RunTool("render 0 " + Quote(flat) + " " + Quote(out) + " --format bgra32f");
    ASSERT_EQ(r.status, 0) << r.err;
    const cv::Mat back = cv::imread(out, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(back.size(), cv::Size(1500, 1500));
    EXPECT_EQ(back.at<cv::Vec4b>(700, 700), cv::Vec4b(0, 0, 0, 255));
}

// Valid image data the check of its amount lets through: a 1-bit picture
// compressed as far as deflate goes (enough for its rows at 1 bit, a tenth
// of what 8-bit rows would need), and data spread over many small chunks.
TEST_F(RenderTool, ReadsDenseAndSplitImageData) {
    // Blocks of 8x8 pixels: about 300 bytes of data, 77 chunks.
    const int side = 64;
    cv::Mat picture(side, side, CV_8UC4);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            picture.at<cv::Vec4b>(y, x) = cv::Vec4b(uchar(x / 8 * 32), uchar(y / 8 * 32),
                                                    uchar((x / 8 ^ y / 8) * 30), uchar(255 - x / 16 * 40));
    std::string rows;  // unfiltered RGBA rows
    for (int y = 0; y < side; ++y) {
        rows += '\0';
        for (int x = 0; x < side; ++x) {
            const cv::Vec4b p = picture.at<cv::Vec4b>(y, x);
            rows += {char(p[2]), char(p[1]), char(p[0]), char(p[3])};
        }
    }
    const std::string black = DeflatedZeros(6000 * (1 + 750), 9);
    ASSERT_LT(black.size(), 6000u * 6001 / 1032) << "less than 8-bit rows of 6000x6000 need";
    const std::string split = Deflated(rows, 9);
    ASSERT_GT(split.size(), 64u) << "far more than the 16 bytes the picture needs";
    const struct Case {
        const char* name;
        std::string bytes;
        cv::Mat expected;
    } cases[] = {
        {"grey 1, 6000x6000 black at deflate's limit", Declaring(6000, 6000, 1, PNG_COLOR_TYPE_GRAY, black),
         cv::Mat(6000, 6000, CV_8UC4, cv::Scalar(0, 0, 0, 255))},
        {"RGBA 8, 64x64 in chunks of 4 bytes",
         Declaring(side, side, 8, PNG_COLOR_TYPE_RGB_ALPHA, split, 0, false, 4), picture},
    };
    const std::string in = dir + "/data.png", out = dir + "/out.png";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(in, c.bytes);
        const Result r = RunTool("render 0 " + Quote(in) + " " + Quote(out));
        ASSERT_EQ(r.status, 0) << r.err;
        const cv::Mat back = cv::imread(out, cv::IMREAD_UNCHANGED);
        ASSERT_EQ(back.size(), c.expected.size());
        ASSERT_EQ(back.type(), CV_8UC4);
        EXPECT_EQ(cv::norm(back, c.expected, cv::NORM_INF), 0);
    }
}

// Chunks the tool does not use cost it no memory, whatever they declare: a
// chunk that runs past the end of the file is refused before anything reads
// it, and real ones, however large, are skipped as they stream by. A refusal
// peaks where refusing a file that is no PNG does. (A forked child starts at
// the test's own size: the files are made first and the test's memory given
// back before the tool runs.)
TEST_F(RenderTool, ChunksCostNoMoreThanTheFileHolds) {
    cv::Mat noise(200, 300, CV_8UC4);
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
    const struct Lying {
        const char* type;
        uint32_t length;
    } lying[] = {{"tEXt", 0x7fffffff}, {"zTXt", 0x7ffffff0}, {"iTXt", 0x7fffffff},
                 {"iCCP", 0x7ffffff0}, {"prVt", 0x7fffffff}, {"tEXt", 300000}};
    const char* real[] = {"an iTXt of 1 MiB", "an iTXt of 12 MiB", "a zTXt of 64 MiB inflated",
                          "a private chunk of 8 MiB", "all of them"};
    const auto lyingFile = [&](size_t i) { return dir + "/lying" + std::to_string(i) + ".png"; };
    const auto realFile = [&](size_t i) { return dir + "/real" + std::to_string(i) + ".png"; };
    {
        const std::string plain = dir + "/plain.png";
        ASSERT_TRUE(cv::imwrite(plain, noise));
        const std::string whole = ReadBytes(plain);
        ASSERT_GT(whole.size(), 200000u);
        ASSERT_LT(whole.size(), 300000u);
        const size_t afterHeader = 8 + 25;  // the signature and IHDR
        ASSERT_EQ(whole.compare(afterHeader - 21, 4, "IHDR"), 0);
        const auto with = [&](const std::string& chunks) {
            return whole.substr(0, afterHeader) + chunks + whole.substr(afterHeader);
        };
        for (size_t i = 0; i < std::size(lying); ++i) {
            std::string chunk;
            Chunk(chunk, lying[i].type, std::string("Comment\0text", 12));
            WriteBytes(lyingFile(i), with(CutShort(chunk, lying[i].type, lying[i].length)));
        }
        std::string iTXt1, iTXt12, zTXt, prVt;
        Chunk(iTXt1, "iTXt", std::string("XML:com.adobe.xmp\0\0\0\0\0", 22) + std::string(1 << 20, 'x'));
        Chunk(iTXt12, "iTXt", std::string("Comment\0\0\0\0\0", 12) + std::string(12 << 20, 'y'));
        Chunk(zTXt, "zTXt", std::string("Comment\0\0", 9) + DeflatedZeros(64 << 20, 9));
        Chunk(prVt, "prVt", std::string(8 << 20, 'z'));
        const std::string chunks[] = {iTXt1, iTXt12, zTXt, prVt, iTXt1 + iTXt12 + zTXt + prVt};
        for (size_t i = 0; i < std::size(chunks); ++i) WriteBytes(realFile(i), with(chunks[i]));
    }
    malloc_trim(0);

    const std::string in = dir + "/chunks.png", out = dir + "/out.png";
    const auto render = [&](const std::string& file) {
        return RunMeasured({"render", "0", file, out, "--format", "argb32f"});
    };
    WriteBytes(in, "not a picture");
    const Measured usual = render(in);
    ASSERT_EQ(usual.status, 1) << usual.err;
    const long marginKiB = 4 * 1024;

    for (size_t i = 0; i < std::size(lying); ++i) {
        const Lying& c = lying[i];
        SCOPED_TRACE(std::string(c.type) + " of " + std::to_string(c.length) + " bytes");
        const Measured run = render(lyingFile(i));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "tavrune-render: " + lyingFile(i) + " is a damaged PNG file (its " + c.type +
                               " chunk of " + std::to_string(c.length) + " bytes runs past the end of the file)\n");
        EXPECT_LT(run.peakKiB, usual.peakKiB + marginKiB) << "peak KiB, " << usual.peakKiB << " refusing a non-PNG";
        EXPECT_FALSE(Exists(out));
    }
    for (size_t i = 0; i < std::size(real); ++i) {
        SCOPED_TRACE(real[i]);
        const Measured run = render(realFile(i));
        ASSERT_EQ(run.status, 0) << run.err;
        const cv::Mat back = cv::imread(out, cv::IMREAD_UNCHANGED);
        ASSERT_EQ(back.size(), noise.size());
        EXPECT_EQ(cv::norm(back, noise, cv::NORM_INF), 0);
        EXPECT_LT(run.peakKiB, usual.peakKiB + marginKiB) << "peak KiB, " << usual.peakKiB << " refusing a non-PNG";
        std::remove(out.c_str());
    }
}

TEST_F(RenderTool, RefusesDamagedPictures) {
    const std::string whole = ReadBytes(input);
    std::string badCrc = whole;
    const size_t data = whole.find("IDAT");
    ASSERT_NE(data, std::string::npos);
    badCrc[data + 8] ^= 0x55;  // inside the first data chunk
    const std::string cases[] = {whole.substr(0, 60), badCrc, whole.substr(0, 8), Declaring(0, 10)};
    for (const std::string& bytes : cases) {
        WriteBytes(dir + "/bad.png", bytes);
        const Result r = RunTool("render 24 " + Quote(dir + "/bad.png") + " " + Quote(dir + "/out.png"));
        ExpectRefused(r, dir + "/bad.png is a damaged PNG file (", {"bad.png", "in.png"});
    }
}

}  // namespace
}  // namespace RenderToolTest
