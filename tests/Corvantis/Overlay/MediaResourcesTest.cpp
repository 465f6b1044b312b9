// Media resources: still pictures of each format (with hostile BMP headers),
// path resolution, clips through the media-bundle stand-in with their loop
// arithmetic and failure modes, the bundle loaders, and concurrent lookups.
#include "ResourceManager.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

// TAVRUNE_BUNDLE_DIR has to be a string literal set by the build. Both the shared reader bundle
// and the loader tests below use this path.
const std::string kWorkingBundle = std::string(TAVRUNE_BUNDLE_DIR) + "/Quellmar.bundle";

// Each variant keeps the file name Quellmar.bundle and differs only in its folder, so the loader
// test can expect the same name from GetDllName whichever variant is loaded.
std::string Variant(const char* name) { return std::string(QUELLMAR_TEST_DIR) + "/" + name + "/Quellmar.bundle"; }

// Makes sure the process's media bundle is the working stand-in.
void UseWorkingBundle() {
    // m_IODll is static and outlives each test, so a bundle that is already loaded is kept. A
    // failed ASSERT here leaves only this helper, not the test that called it.
    if (!CVideoReader::m_IODll.IsInit()) {
        ASSERT_EQ(CVideoReader::m_IODll.Init(kWorkingBundle.c_str()), kLoadDllOk);
    }
}

// y counts rows as they are stored, whichever way up the picture is. The stride is in bytes: with
// a stride of 20 and 4 bytes per pixel, pixel (3, 2) starts at 2 * 20 + 3 * 4 = 52. The result
// points at the blue byte, followed by green, red and alpha.
const uint8_t* Pixel(const CFrame& f, int x, int y) {
    return f.data + static_cast<size_t>(y) * f.stride + static_cast<size_t>(x) * f.bytesPerPixel;
}

// A little-endian BMP: header fields as given, pixel bytes after the header.
struct Bmp {
    // 54 is the 14-byte file header plus the 40-byte info header. Bytes() puts the pixels at 54
    // whatever this field says, so another value makes the header disagree with the file.
    uint32_t offset = 54;
    int32_t width = 3, height = 2;
    uint16_t bits = 24;
    int64_t imageSize = -1;  // -1: the right size
    int pad = 0;             // bytes of padding per row
    size_t cut = 0;          // bytes removed from the end

    // Builds the whole file from the fields. The defaults give 3 * 3 = 9 bytes a row, 18 bytes of
    // pixels and 72 bytes in total. A fill of 0 or more paints every pixel byte with that value;
    // otherwise the bytes run 1, 8, 15 and so on, so that neighbours differ.
    std::vector<uint8_t> Bytes(int fill = -1) const {
        const int n = bits / 8;
        const long long rowBytes = static_cast<long long>(width) * n + pad;
        // Sizes that are not positive or reach 4096 get no pixel bytes at all. The 65536 x 65536
        // case below would otherwise ask for 16 GiB here, in the test itself.
        const long long dataSize = width > 0 && height > 0 && width < 4096 && height < 4096 ? rowBytes * height : 0;
        std::vector<uint8_t> b(static_cast<size_t>(54 + dataSize), 0);
        auto put32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        b[0] = 'B';
        b[1] = 'M';
        // Only these header fields are filled in. The others, such as the info header's own size,
        // stay zero, and the tests that expect success show that DecodeBMP accepts that.
        put32(10, offset);
        put32(18, static_cast<uint32_t>(width));
        put32(22, static_cast<uint32_t>(height));
        b[28] = static_cast<uint8_t>(bits);
        b[29] = static_cast<uint8_t>(bits >> 8);
        // Any negative value stands for the computed size. Zero is written as it is, which the
        // wrapping case below needs.
        put32(34, static_cast<uint32_t>(imageSize < 0 ? dataSize : imageSize));
        // Row padding gets the pattern too, so a reader that takes padding for pixels shows wrong
        // colours instead of zeros.
        for (long long i = 0; i < dataSize; ++i)
            b[54 + static_cast<size_t>(i)] = static_cast<uint8_t>(fill >= 0 ? fill : (i * 7 + 1) & 0xFF);
        // The cut is limited to the file's size, so a large one leaves an empty file and the
        // unsigned subtraction cannot wrap.
        b.resize(b.size() - std::min(cut, b.size()));
        return b;
    }
};

// isExt is a case-sensitive comparison of the path's end: ".d/a" matches although it spans a
// folder separator, and ".PNG" does not match ".png". A null path is simply no match.
TEST(ImageLoader, Extensions) {
    struct Case {
        const char* path;
        const char* ext;
        bool expected;
    } cases[] = {{"a.png", ".png", true},      {"a.PNG", ".png", false},   {"a", ".png", false},
                 {"x.tar.png", ".png", true},  {"a.png.bak", ".png", false}, {"dir.d/a", ".d/a", true},
                 {"a.jpeg", ".jpeg", true},    {nullptr, ".png", false}};
    for (const Case& c : cases) EXPECT_EQ(ImageLoader::isExt(c.path, c.ext), c.expected) << (c.path ? c.path : "null");
}

TEST(ImageLoader, BmpDepthsAndRowOrder) {
    for (uint16_t bits : {24, 32}) {
        Bmp b;
        b.bits = bits;
        b.pad = bits == 24 ? 3 : 0;  // 24-bit rows padded to 4 bytes
        const std::vector<uint8_t> bytes = b.Bytes();
        CFrame f;
        ASSERT_TRUE(ImageLoader::DecodeBMP(bytes.data(), bytes.size(), &f)) << bits;
        EXPECT_EQ(f.width, 3);
        EXPECT_EQ(f.height, 2);
        EXPECT_EQ(f.format, PF_BGRA8);
        EXPECT_FALSE(f.flipped) << "the first stored row is the bottom row";
        const int n = bits / 8;
        // Both depths come to 12 bytes a row: 3 * 3 + 3 of padding, or 3 * 4 without any.
        const int rowBytes = 3 * n + b.pad;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                // Row y of the frame is compared with row y of the file, so the decoder has to
                // keep the stored order and report it through the flipped flag, not turn the rows
                // over.
                const uint8_t* p = Pixel(f, x, y);
                const uint8_t* s = bytes.data() + 54 + y * rowBytes + x * n;
                EXPECT_EQ(p[0], s[0]);
                EXPECT_EQ(p[1], s[1]);
                EXPECT_EQ(p[2], s[2]);
                EXPECT_EQ(p[3], n == 4 ? s[3] : 255) << "24-bit pictures are opaque";
            }
    }
}

TEST(ImageLoader, HostileBmpHeadersAreRefused) {
    struct Case {
        const char* what;
        Bmp bmp;
    };
    // Each case starts from a picture that would load and changes only what its name says, so a
    // refusal can be traced to that change.
    auto with = [](auto change) {
        Bmp b;
        change(b);
        return b;
    };
    // The limits are tested one byte off where that is possible. A 3 x 2 picture needs 18 bytes,
    // so 17 is refused; an offset of 60 plus 18 ends at 78 in a 72-byte file; and 0xFFFFFFF0 + 18
    // would come to 2 in 32 bits.
    const Case cases[] = {
        {"8-bit", with([](Bmp& b) { b.bits = 8; })},
        {"16-bit", with([](Bmp& b) { b.bits = 16; })},
        {"height 0", with([](Bmp& b) { b.height = 0; })},
        {"negative height", with([](Bmp& b) { b.height = -2; })},
        {"width 0", with([](Bmp& b) { b.width = 0; })},
        {"negative width", with([](Bmp& b) {
             // Bytes() computes a size of 0 for a negative width, so the case names 18 itself, the
             // size of 3 x 2 pixels of 3 bytes.
             b.width = -3;
             b.imageSize = 18;
         })},
        {"image size too small", with([](Bmp& b) { b.imageSize = 17; })},
        {"data past the end", with([](Bmp& b) { b.cut = 1; })},
        {"offset past the end", with([](Bmp& b) { b.offset = 60; })},
        // 32-bit arithmetic would wrap each of these to a size that passes.
        {"offset plus size wraps", with([](Bmp& b) { b.offset = 0xFFFFFFF0u; })},
        {"size product wraps", with([](Bmp& b) {
             // 65536 * 65536 * 4 is 2^34, which is 0 in 32 bits and would then agree with the
             // image size of 0.
             b.bits = 32;
             b.width = 65536;
             b.height = 65536;
             b.imageSize = 0;
         })},
        {"size product wraps to small", with([](Bmp& b) {
             // 0x40000001 * 4 is 0x100000004, which 32 bits cut down to 4, exactly the image size
             // claimed.
             b.bits = 32;
             b.width = 0x40000001;
             b.height = 1;
             b.imageSize = 4;
         })},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = c.bmp.Bytes();
        CFrame f;
        EXPECT_FALSE(ImageLoader::DecodeBMP(bytes.data(), bytes.size(), &f)) << c.what;
        EXPECT_EQ(f.data, nullptr) << c.what;
    }
    // The buffer holds a complete picture and only the length passed is short. The image size
    // field covers bytes 34 to 37, so a length of 37 ends one byte before the field does.
    const std::vector<uint8_t> good = Bmp().Bytes();
    CFrame f;
    EXPECT_FALSE(ImageLoader::DecodeBMP(good.data(), 37, &f)) << "shorter than a header";
    EXPECT_FALSE(ImageLoader::DecodeBMP(nullptr, 100, &f));
}

class MediaTest : public TempDirTest {
protected:
    // The base class sets up first, then the shared bundle is made ready, since clip lookups go
    // through it. The manager is not owned by the fixture: only its address is kept, and what it
    // has cached can outlast a test.
    void SetUp() override {
        TempDirTest::SetUp();
        UseWorkingBundle();
        manager = &CResourceManager::GetResourceManager();
    }
    // A BGRA picture whose pixel (x, y) is (x * 10, y * 10, 99, 200 - x).
    std::string WritePng(const std::string& name, int w = 5, int h = 4) {
        // OpenCV takes rows before columns, both here and in at(y, x). PNG is lossless, so tests
        // compare exact values. The colours are cut to 8 bits, so x * 10 starts over past x = 25.
        cv::Mat m(h, w, CV_8UC4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) m.at<cv::Vec4b>(y, x) = cv::Vec4b(uint8_t(x * 10), uint8_t(y * 10), 99, uint8_t(200 - x));
        const std::string path = Path(name);
        // EXPECT is used because gtest's ASSERT macros return without a value and so cannot stand
        // in a function that returns a string.
        EXPECT_TRUE(cv::imwrite(path, m));
        return path;
    }
    // The header is a single line of text. The expectations below fit width, height, frames per
    // second, seconds and an alpha flag, followed by an optional word that makes one step fail.
    std::string WriteClip(const std::string& name, const std::string& header) {
        Write(name, header + "\n");
        return Path(name);
    }
    // The frame number a clip frame shows (blue + 256 green).
    static int ClipFrame(const CFrame& f) { return Pixel(f, 0, 0)[0] + 256 * Pixel(f, 0, 0)[1]; }
    // Everything is zeroed first, and RI_Time marks the time as a field that is filled in.
    static RenderInfo At(double seconds) {
        RenderInfo info{};
        info.size = sizeof(info);
        info.flags = RI_Time;
        info.time = seconds;
        return info;
    }
    CResourceManager* manager = nullptr;
};

TEST_F(MediaTest, PngIsDecodedOnceAndHandedOutAsACopy) {
    const std::string path = WritePng("pic.png");
    CFrame a;
    ASSERT_TRUE(manager->GetFrame(TRString(path.c_str()), nullptr, &a));
    EXPECT_EQ(a.width, 5);
    EXPECT_EQ(a.height, 4);
    EXPECT_EQ(a.format, PF_BGRA8);
    EXPECT_TRUE(a.flipped) << "decoded rows run from the top";
    EXPECT_TRUE(a.owns);
    // By WritePng's formula, pixel (3, 2) is 3 * 10, 2 * 10, 99 and 200 - 3.
    const uint8_t* p = Pixel(a, 3, 2);
    EXPECT_EQ(p[0], 30);
    EXPECT_EQ(p[1], 20);
    EXPECT_EQ(p[2], 99);
    EXPECT_EQ(p[3], 197);
    // The second lookup does not touch the file again.
    ASSERT_EQ(unlink(path.c_str()), 0);
    CFrame b;
    ASSERT_TRUE(manager->GetFrame(TRString(path.c_str()), nullptr, &b));
    EXPECT_NE(a.data, b.data);
    // 20 bytes are the 5 pixels of the last row.
    EXPECT_EQ(std::memcmp(Pixel(a, 0, 3), Pixel(b, 0, 3), 20), 0);
}

TEST_F(MediaTest, JpegAndBmpFiles) {
    // One flat colour, in the order blue, green, red, keeps JPEG's loss within the tolerance of 3.
    // The file has no alpha, so the loader has to supply 255.
    cv::Mat grey(6, 8, CV_8UC3, cv::Scalar(40, 120, 200));
    const std::string jpeg = Path("pic.jpg");
    ASSERT_TRUE(cv::imwrite(jpeg, grey));
    CFrame j;
    ASSERT_TRUE(manager->GetFrame(TRString(jpeg.c_str()), nullptr, &j));
    EXPECT_NEAR(Pixel(j, 4, 3)[0], 40, 3);
    EXPECT_NEAR(Pixel(j, 4, 3)[2], 200, 3);
    EXPECT_EQ(Pixel(j, 4, 3)[3], 255);

    Bmp b;
    b.pad = 3;
    const std::vector<uint8_t> bytes = b.Bytes();
    Write("pic.bmp", std::string(bytes.begin(), bytes.end()));
    CFrame m;
    ASSERT_TRUE(manager->GetFrame(TRString(Path("pic.bmp").c_str()), nullptr, &m));
    EXPECT_EQ(m.width, 3);
    // Row 1 starts 12 bytes into the pixels and pixel 1 another 3 bytes on. That is pattern byte
    // 15, with the value 15 * 7 + 1 = 106.
    EXPECT_EQ(Pixel(m, 1, 1)[0], bytes[54 + 12 + 3]);

    Write("broken.png", "not a png");
    CFrame broken;
    EXPECT_FALSE(manager->GetFrame(TRString(Path("broken.png").c_str()), nullptr, &broken));
    // 60 bytes keep the whole header but only 6 of the pixel bytes it announces.
    Write("truncated.bmp", std::string(bytes.begin(), bytes.begin() + 60));
    EXPECT_FALSE(manager->GetFrame(TRString(Path("truncated.bmp").c_str()), nullptr, &broken));
    EXPECT_GE(manager->GetResourceIndex(TRString(Path("broken.png").c_str())), 0) << "a failed entry stays";
}

// A JPEG header may claim any size over a few bytes of data, and the codec
// allocates what it claims: sizes beyond the limits are refused before
// decoding, and so is content that is neither PNG nor JPEG.
TEST_F(MediaTest, OversizedOrForeignPicturesAreRefused) {
    std::vector<uchar> jpeg;
    ASSERT_TRUE(cv::imencode(".jpg", cv::Mat(6, 8, CV_8UC3, cv::Scalar(40, 120, 200)), jpeg));
    const uchar sofMarker[2] = {0xFF, 0xC0};
    const auto sof = std::search(jpeg.begin(), jpeg.end(), sofMarker, sofMarker + 2) - jpeg.begin();
    // If the marker is not found, sof equals the size and this fails. If it passes, the patched
    // bytes sof + 5 to sof + 8 all lie inside the data.
    ASSERT_LT(size_t(sof + 9), jpeg.size());
    // 16385 is tried on each side alone. 10000 x 10000 stays below that on both sides but claims
    // 100 million pixels.
    const struct {
        int w, h;
        bool loads;
    } cases[] = {{8, 6, true}, {16385, 8, false}, {8, 16385, false}, {10000, 10000, false}, {65535, 65535, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        std::vector<uchar> bytes = jpeg;
        // The frame header stores height before width, both with the high byte first: 10000
        // becomes 0x27, 0x10.
        bytes[sof + 5] = uchar(c.h >> 8), bytes[sof + 6] = uchar(c.h);
        bytes[sof + 7] = uchar(c.w >> 8), bytes[sof + 8] = uchar(c.w);
        Write("claims.jpg", std::string(bytes.begin(), bytes.end()));
        CFrame f;
        EXPECT_EQ(ImageLoader::load(Path("claims.jpg").c_str(), &f), c.loads);
    }
    const std::vector<uint8_t> bmp = Bmp().Bytes();
    Write("bitmap.png", std::string(bmp.begin(), bmp.end()));
    CFrame f;
    EXPECT_FALSE(ImageLoader::load(Path("bitmap.png").c_str(), &f));
}

// Extensions are matched by case, so ".PNG" is no still picture and the path goes to the clip
// reader, which cannot open PNG bytes.
TEST_F(MediaTest, CapitalExtensionIsTriedAsAClip) {
    const std::string path = WritePng("PIC.PNG");
    CFrame f;
    EXPECT_FALSE(manager->GetFrame(TRString(path.c_str()), nullptr, &f));
    // The same bytes under a clip header's name would be opened as a clip.
    const std::string clip = WriteClip("CLIP.PNG", "QUELLMAR 16 12 30 2 0");
    EXPECT_TRUE(manager->GetFrame(TRString(clip.c_str()), nullptr, &f));
}

TEST_F(MediaTest, PathResolution) {
    const std::string path = WritePng("pic.png");
    EXPECT_STREQ(manager->GetRelativeFilePath(TRString(path.c_str())).ConstData(), path.c_str());
    std::string backslashed = path;
    for (char& c : backslashed)
        if (c == '/') c = '\\';
    // The first slash is put back so that the path still counts as absolute; the other backslashes
    // are the manager's to convert.
    backslashed[0] = '/';
    EXPECT_STREQ(manager->GetRelativeFilePath(TRString(backslashed.c_str())).ConstData(), path.c_str());

    TRString folder;
    // The library's own bundle folder is where bare names go; in this test
    // the code lives in the test program, so that is its folder's bundle.
    const std::string resolved = manager->GetRelativeFilePath(TRString("nowhere.png")).ConstData();
    EXPECT_NE(resolved.find("/Contents/Resources/nowhere.png"), std::string::npos) << resolved;
    EXPECT_EQ(resolved[0], '/');

    // A relative name is not looked up in the working folder.
    char cwd[4096];
    // The working folder belongs to the whole process, so it is saved here and restored at the end
    // for the tests that follow.
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(root.c_str()), 0);
    const std::string relative = manager->GetRelativeFilePath(TRString("pic.png")).ConstData();
    EXPECT_NE(relative, "pic.png");
    EXPECT_NE(relative.find("/Contents/Resources/pic.png"), std::string::npos);
    EXPECT_NE(manager->GetRelativeFilePath(TRString("sub\\pic.png")).ConstData(), std::string("sub/pic.png"));
    ASSERT_EQ(chdir(cwd), 0);
}

// The expected frames fit a loop of one frame less than the clip, cut to whole milliseconds: 2 s -
// 1/30 s gives 1.966 s. So 2.5 s is 0.534 s into the second round, and 0.534 * 30 = 16.02 shows
// frame 16. Frames are rounded to the nearest: 0.016 s is 0.48 and shows 0, 0.017 s is 0.51 and
// shows 1. Negative times show frame 0.
TEST_F(MediaTest, ClipLoopSeekTimes) {
    const TRString clip(WriteClip("clip.qmc", "QUELLMAR 16 12 30 2 0").c_str());
    struct Case {
        double t;
        int frame;
    } cases[] = {
        {0.0, 0},    {0.5, 15},  {1.0, 30},  {1.9, 57},   {2.5, 16},  {2.01, 1},
        {-3.0, 0},   {1.966, 0}, {4.0, 2},  {0.016, 0},  {0.017, 1},
    };
    for (const Case& c : cases) {
        RenderInfo info = At(c.t);
        CFrame f;
        ASSERT_TRUE(manager->GetFrame(clip, &info, &f)) << c.t;
        EXPECT_EQ(ClipFrame(f), c.frame) << c.t;
        EXPECT_EQ(Pixel(f, 5, 5)[3], 255) << "a clip without alpha is made opaque";
        EXPECT_EQ(f.width, 16);
        EXPECT_TRUE(f.owns) << "the frame is the caller's copy";
    }
    // These have to fail and not be clamped. 8e7 is an ordinary number of seconds, but 8e10
    // milliseconds do not fit in 32 bits.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300,
                       -1e300, 8e7}) {
        RenderInfo info = At(bad);
        CFrame f;
        EXPECT_FALSE(manager->GetFrame(clip, &info, &f)) << bad;
    }
    const TRString alpha(WriteClip("alpha.qmc", "QUELLMAR 16 12 30 2 1").c_str());
    CFrame f;
    // A null RenderInfo is accepted for a clip as well. The clip's own alpha of 77 must come
    // through, since only clips without alpha are made opaque.
    ASSERT_TRUE(manager->GetFrame(alpha, nullptr, &f));
    EXPECT_EQ(Pixel(f, 0, 0)[3], 77);
}

// All four frames are fetched before any is checked, so frames sharing one buffer would all show
// the last one. Steps of 0.1 s at 30 frames per second are 3 frames apart.
TEST_F(MediaTest, EarlierClipFramesStayValid) {
    const TRString clip(WriteClip("clip.qmc", "QUELLMAR 16 12 30 2 0").c_str());
    std::vector<CFrame> frames(4);
    for (int i = 0; i < 4; ++i) {
        RenderInfo info = At(i * 0.1);
        ASSERT_TRUE(manager->GetFrame(clip, &info, &frames[i]));
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ClipFrame(frames[i]), i * 3);
}

TEST_F(MediaTest, ClipFailures) {
    struct Case {
        const char* header;
        bool ok;
    } cases[] = {
        {"QUELLMAR 16 12 30 2 0", true},
        {"QUELLMAR 16 12 30 2 0 openfail", false},
        {"QUELLMAR 16 12 30 2 0 status=3", false},
        {"QUELLMAR 16 12 30 2 0 framefail", false},
        {"QUELLMAR 16 12 30 2 0 paramsfail", false},
        {"QUELLMAR 16 12 30 2 0 seekfail", false},
        {"QUELLMAR 16 12 30 2 0 badsize", false},
        {"QUELLMAR 16 12 30 2 0 smallstride", false},
        {"QUELLMAR 16 12 30 2 0 nullpixels", false},
        {"QUELLMAR 16 12 30 0.02 0", false},  // shorter than a frame
        {"QUELLMAR 16 12 30 0.0334 0", false},  // the loop period is under a millisecond
        {"QUELLMAR 16 12 30 0 0", false},
        {"QUELLMAR 16 12 1 2 0", false},
        {"QUELLMAR 8 12 30 2 0", false},
        {"QUELLMAR 16 8 30 2 0", false},
        {"QUELLMAR 16 12 nan 2 0", false},
        {"QUELLMAR 16 12 30 inf 0", false},
        {"QUELLMAR 16 12 30 1e300 0", false},
        {"NOT A CLIP", false},
    };
    // Every header gets a file name of its own, so no case can be answered from an entry cached
    // for an earlier one.
    int n = 0;
    for (const Case& c : cases) {
        const TRString clip(WriteClip("clip" + std::to_string(n++) + ".qmc", c.header).c_str());
        RenderInfo info = At(0.2);
        CFrame f;
        EXPECT_EQ(manager->GetFrame(clip, &info, &f), c.ok) << c.header;
        EXPECT_EQ(f.data != nullptr, c.ok) << c.header;
    }
}

// Eight more pictures than the cache holds are loaded under different names, so the oldest entries
// must go while the caller still keeps their frames.
TEST_F(MediaTest, CacheIsBounded) {
    const std::string path = WritePng("pic.png");
    std::vector<CFrame> frames(CResourceManager::kMaxResources + 8);
    for (size_t i = 0; i < frames.size(); ++i) {
        const std::string name = Path("copy" + std::to_string(i) + ".png");
        std::filesystem::copy_file(path, name);
        ASSERT_TRUE(manager->GetFrame(TRString(name.c_str()), nullptr, &frames[i]));
        EXPECT_LE(manager->ResourceCount(), CResourceManager::kMaxResources);
    }
    EXPECT_EQ(manager->GetResourceIndex(TRString(Path("copy0.png").c_str())), -1) << "the oldest went first";
    for (const CFrame& f : frames) EXPECT_EQ(Pixel(f, 4, 3)[0], 40) << "pictures handed out stay valid";
}

TEST_F(MediaTest, ConcurrentLookups) {
    const TRString still(WritePng("pic.png").c_str());
    const TRString clip(WriteClip("clip.qmc", "QUELLMAR 16 12 30 2 0").c_str());
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                CFrame f;
                if ((i + t) % 2) {
                    // The loop has 59 distinct frames, so the number is taken modulo 59. The
                    // latest time, 58 / 30 = 1.933 s, stays before the wrap at 1.966 s.
                    RenderInfo info = At(((i * 7 + t) % 59) / 30.0);
                    if (!manager->GetFrame(clip, &info, &f) || ClipFrame(f) != (i * 7 + t) % 59) ++failures;
                } else if (!manager->GetFrame(still, nullptr, &f) || Pixel(f, 1, 1)[0] != 10) {
                    ++failures;
                }
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, 0);
}

// --- bundle loaders ---------------------------------------------------------------------

TEST(MediaBundle, LoadersAndTheirCodes) {
    // One loader object goes through every state: refused paths, a bundle without the entry point,
    // one whose factory fails, and the working one. Init is repeated without DeInit in between, so
    // it must also replace a bundle that is already loaded.
    CTavruneIODll dll;
    EXPECT_EQ(dll.Init(nullptr), kLoadDllNoPath);
    EXPECT_EQ(dll.Init(""), kLoadDllNoPath);
    EXPECT_EQ(dll.Init(Variant("NoEntry").c_str()), kLoadDllNoEntry);
    EXPECT_FALSE(dll.IsInit());
    EXPECT_EQ(dll.CreateReader(), nullptr);
    ASSERT_EQ(dll.Init(Variant("FactoryError").c_str()), kLoadDllOk);
    EXPECT_TRUE(dll.IsInit());
    EXPECT_EQ(dll.CreateReader(), nullptr) << "the factory's error gives no reader";
    TRString name;
    EXPECT_TRUE(dll.GetDllName(&name));
    EXPECT_STREQ(name.ConstData(), "Quellmar.bundle");
    EXPECT_FALSE(dll.GetDllName(nullptr));
    ASSERT_EQ(dll.Init(kWorkingBundle.c_str()), kLoadDllOk);
    TavruneIO::IReader* reader = dll.CreateReader();
    ASSERT_NE(reader, nullptr);
    // The reader was made by the bundle's code, so it is released before DeInit.
    reader->Release();
    dll.DeInit();
    EXPECT_FALSE(dll.GetDllName(&name));
}

TEST(MediaBundle, MissingBundlePrintsTwoLines) {
    CTavruneIODll dll;
    testing::internal::CaptureStdout();
    const int32_t rc = dll.Init("/no/such/folder/Nothing.bundle");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, kLoadDllCannotLoad);
    // Here the code lives in the program itself, which has no bundle folder.
    TRString dir;
    CBaseLoadDll::GetCurrentBundlePath(dir);
    EXPECT_EQ(out, "[Tavrune] EXCEPTION::Cannot load Dll, path " + std::string(dir.ConstData()) +
                       "/Nothing.bundle\n[Tavrune] Cannot load Dll: /no/such/folder/Nothing.bundle\n");

    // Without a bundle every clip fails quietly; pictures still work.
    testing::internal::CaptureStdout();
    CVideoReader reader;
    const bool opened = dll.IsInit() && reader.Init("whatever.qmc");
    EXPECT_FALSE(opened);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(MediaBundle, ReaderWithoutBundleOrWithFailingFactory) {
    UseWorkingBundle();
    // This changes the bundle shared by the whole process, which is why the working one is loaded
    // again further down.
    CVideoReader::m_IODll.DeInit();
    CVideoReader reader;
    EXPECT_FALSE(reader.Init("/tmp/x.qmc"));
    ASSERT_EQ(CVideoReader::m_IODll.Init(Variant("FactoryError").c_str()), kLoadDllOk);
    EXPECT_FALSE(reader.Init("/tmp/x.qmc"));
    EXPECT_FALSE(CVideoReader::GlobalInit()) << "already initialised";
    CVideoReader::m_IODll.DeInit();
    UseWorkingBundle();
    CFrame f;
    EXPECT_FALSE(reader.GetFrameByTime(0, &f)) << "not ready";
}

}  // namespace
