// The GPU toolkit against the CPU toolkit on small pictures in the host layouts.
#include "Blend.h"
#include "Blur.h"
#include "GPUProcessors.h"
#include "GPUProcessorsTestSupport.h"
#include "HelperBlurGPU.h"
#include "Mix.h"
#include "Processors.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace gputest;
using namespace GPUProcessors;

namespace {

// One step of an 8-bit channel on the 0 to 1 scale that Get returns, about 0.0039. The tests below
// state 8-bit tolerances as multiples of it, so 8 * k8 reads as eight byte steps.
constexpr float k8 = 1.0f / 255;

// The bytes argument is the allowed error in 8-bit steps and counts only for 8-bit formats; float
// formats get a fixed 1e-4 whatever is passed. The extra 1e-6 absorbs float rounding, so with
// bytes = 1 a difference of exactly one step, 1/255, still passes.
float Tolerance(PixelFormat f, float bytes) { return IsFloatFormat(f) ? 1e-4f : bytes * k8 + 1e-6f; }

// The CPU picture of src in dst's layout (channel order swapped between
// alpha-first and alpha-last).
void InLayout(CFrame& src, PixelFormat format, CFrame& out) {
    // ASSERT macros return from the enclosing function, which therefore must be void; that is why
    // the helpers here hand their result back through an out parameter. The output takes the
    // source's bytes per pixel, so src and format must be of the same depth.
    ASSERT_TRUE(out.Init(src.width, src.height, src.bytesPerPixel, nullptr, format, true, false));
    ASSERT_TRUE(Processors::CCopy().Process(&src, &out));
    if (IsAlphaFirst(src.format) != IsAlphaFirst(format)) {
        // BGRA and ARGB are mirror images of each other in memory, so one table serves both
        // directions: B, G, R, A read backwards is A, R, G, B, and the other way round.
        const int reverse[4] = {3, 2, 1, 0};
        ASSERT_TRUE(Processors::CChannelReverse().Process(&out, reverse));
    }
}

class GPUOperationsTest : public GPUTest {};

TEST_F(GPUOperationsTest, EveryProgramBuildsOnThisContext) {
    EXPECT_TRUE(CCopy(&helper).IsSupported());
    EXPECT_TRUE(CResize(&helper).IsSupported());
    EXPECT_TRUE(CBlur(&helper).IsSupported());
    EXPECT_TRUE(CBlend(&helper).IsSupported());
    EXPECT_TRUE(CMix(&helper).IsSupported());
    EXPECT_TRUE(CInvert(&helper).IsSupported());
    EXPECT_TRUE(CRect(&helper).IsSupported());
    EXPECT_TRUE(CBilateralFast2(&helper).IsSupported());
    EXPECT_TRUE(CDilateEllipseFast(&helper).IsSupported());
    EXPECT_TRUE(CHistogram(&helper).IsSupportedGPU());
    EXPECT_TRUE(CHistogram(&helper).IsSupportedCPU());
    EXPECT_TRUE(CHistogram(&helper).IsSupported());
    EXPECT_TRUE(CHelperBlurGPU(&helper).IsSupported());
    EXPECT_TRUE(CSetColorGPU::IsSupportedGPU(&helper));
    // Read after the processors above have been built, so a shader error that one of them caused
    // but did not report through IsSupported still fails the test, with the last message printed.
    EXPECT_EQ(host->ShaderErrorCount(), 0u) << host->LastShaderError();
    // A processor made without a helper must be constructible and report itself unsupported.
    EXPECT_FALSE(CCopy(nullptr).IsSupported());
}

TEST_F(GPUOperationsTest, TextureChecks) {
    TextureParams a = Blank(4, 3, PF_BGRA8), b = Blank(4, 3, PF_ARGB8), c = Blank(4, 3, PF_BGRA32F);
    EXPECT_TRUE(CGPUProcessor::CheckTexture(a));
    // The copy shares a's texture handle but has its own fields, so clearing or resizing it leaves
    // a as it was. For the same reason only a, b and c are freed at the end, each once.
    TextureParams none = a;
    none.texture = nullptr;
    EXPECT_FALSE(CGPUProcessor::CheckTexture(none));
    TextureParams empty = a;
    empty.height = 0;
    EXPECT_FALSE(CGPUProcessor::CheckTexture(empty));
    EXPECT_TRUE(CGPUProcessor::IsTexturesEqual(a, b, true)) << "both 8-bit RGBA storage";
    // The third argument decides whether the storage kind counts. With true, 8-bit and float
    // textures of one size differ; with false, the next line, size alone makes them equal.
    EXPECT_FALSE(CGPUProcessor::IsTexturesEqual(a, c, true));
    EXPECT_TRUE(CGPUProcessor::IsTexturesEqual(a, c, false));
    // The height is already 0 from above, so this texture now differs from the 4 x 3 one in both
    // dimensions, and the check must fail even when the storage kind is ignored.
    empty.width = 5;
    EXPECT_FALSE(CGPUProcessor::IsTexturesEqual(a, empty, false));
    Free(a);
    Free(b);
    Free(c);
}

TEST_F(GPUOperationsTest, CopyBetweenLayoutsIsExact) {
    for (const Format& s : kHostFormats)
        for (const Format& d : kHostFormats) {
            // InLayout keeps the source's bytes per pixel, so it can build the expected picture
            // only between formats of equal depth. Within one depth a copy merely moves channels,
            // which is why the comparison below allows no difference at all.
            if (IsFloatFormat(s.format) != IsFloatFormat(d.format)) continue;
            SCOPED_TRACE(std::string(s.name) + " to " + d.name);
            CFrame in, want, got;
            MakePattern(in, 7, 5, s.format, 1);
            InLayout(in, d.format, want);
            TextureParams src = Upload(in), dst = Blank(7, 5, d.format);
            ASSERT_TRUE(CCopy(&helper).Process(src, dst));
            Download(dst, got);
            EXPECT_EQ(MaxDiff(got, want), 0.0f) << Where(got, want, 0);
            Free(src);
            Free(dst);
        }
}

TEST_F(GPUOperationsTest, CopyReadsOnlyTheSourceImageAndWritesTheTargetImage) {
    CFrame in;
    MakePattern(in, 6, 5, PF_BGRA8, 2);
    TextureParams src = Upload(in), dst = Blank(6, 5, PF_BGRA8);
    gltest::SetImage(src, 2, 1, 3, 2);  // a 3 x 2 piece at (2, 1)
    // A second description of the same texture: part restricts the drawing to a window, while dst
    // still describes the full 6 x 5 picture, so the download also shows pixels that the copy must
    // not touch.
    TextureParams part = dst;
    gltest::SetImage(part, 1, 2, 3, 2);
    ASSERT_TRUE(CCopy(&helper).Process(src, part));
    CFrame got;
    Download(dst, got);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            // The target window starts at (1, 2) and is 3 x 2, so it covers columns 1 to 3 and
            // rows 2 to 3. Pixels outside it must still hold the zeros of the blank texture.
            const bool inside = x >= 1 && x < 4 && y >= 2 && y < 4;
            // The source window starts at (2, 1) and the target window at (1, 2), so target pixel
            // (x, y) comes from source pixel (x + 1, y - 1). Target (1, 2), for example, reads
            // source (2, 1).
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(Get(got, x, y, c), inside ? Get(in, x + 1, y - 1, c) : 0.0f) << x << "," << y;
        }
    Free(src);
    Free(dst);
}

TEST_F(GPUOperationsTest, CopyRefusesMissingTextures) {
    TextureParams a = Blank(2, 2, PF_BGRA8);
    TextureParams none = a;
    none.texture = nullptr;
    // A missing texture is refused on either side. A processor without a helper refuses too,
    // although the texture it is given is valid.
    EXPECT_FALSE(CCopy(&helper).Process(none, a));
    EXPECT_FALSE(CCopy(&helper).Process(a, none));
    EXPECT_FALSE(CCopy(nullptr).Process(a, a));
    EXPECT_FALSE(CResize(&helper).Process(none, a));
    Free(a);
}

TEST_F(GPUOperationsTest, ToCurrentRTDrawsIntoTheTargetSet) {
    CFrame in, got, want;
    MakePattern(in, 4, 3, PF_ARGB8, 3);
    TextureParams src = Upload(in), dst = Blank(4, 3, PF_BGRA8);
    // ToCurrentRT takes no destination, so the render target has to be set first; the draw goes to
    // whatever is bound at that moment. Source and target differ in channel order, so the check
    // covers the reordering on this path as well.
    ASSERT_TRUE(helper.SetRenderTarget(&dst, false, false, false));
    ASSERT_TRUE(CCopy(&helper).ToCurrentRT(src, true));
    Download(dst, got);
    InLayout(in, PF_BGRA8, want);
    EXPECT_EQ(MaxDiff(got, want), 0.0f);
    Free(src);
    Free(dst);
}

TEST_F(GPUOperationsTest, ChannelCopyWritesOneChannelInEveryLayout) {
    const struct {
        int src, dst;
    } cases[] = {{3, 3}, {0, 3}, {3, 1}, {2, 0}};
    for (const Format& f : kHostFormats)
        for (const auto& k : cases) {
            SCOPED_TRACE(std::string(f.name) + " " + std::to_string(k.src) + " to " + std::to_string(k.dst));
            CFrame a, b, got;
            MakePattern(a, 5, 4, f.format, 4);
            MakePattern(b, 5, 4, f.format, 9);
            // The upload of b has to come before CCopyPlane below changes b in place: tb then
            // starts from the original picture, while b turns into the expected one.
            TextureParams ta = Upload(a), tb = Upload(b);
            ASSERT_TRUE(CCopy(&helper).ProcessChannel(ta, tb, k.src, k.dst));
            Download(tb, got);
            // Channels 0 red .. 3 alpha, at their memory places.
            auto place = [&](int c) { return IsAlphaFirst(f.format) ? (c + 1) % 4 : (c == 3 ? 3 : 2 - c); };
            // For the case 3 to 1, alpha to green, an alpha-first frame gives places 0 and 2, an
            // alpha-last frame 3 and 1. The GPU call takes the same channel numbers in every
            // layout, while the CPU call needs memory places.
            ASSERT_TRUE(Processors::CCopyPlane().Process(&a, &b, place(k.src), place(k.dst)));
            EXPECT_EQ(MaxDiff(got, b), 0.0f) << Where(got, b, 0);
            // Starts as true so that the check cannot pass merely because the query wrote nothing.
            // A channel copy has to leave blending off, or later draws that expect plain
            // overwriting would mix with the target.
            GLboolean blend = GL_TRUE;
            glGetBooleanv(GL_BLEND, &blend);
            EXPECT_FALSE(blend);
            Free(ta);
            Free(tb);
        }
    TextureParams t = Blank(2, 2, PF_BGRA8);
    // Channel numbers run from 0 to 3; a value just outside the range on either side is refused,
    // for the source as for the destination.
    EXPECT_FALSE(CCopy(&helper).ProcessChannel(t, t, 4, 0));
    EXPECT_FALSE(CCopy(&helper).ProcessChannel(t, t, 0, -1));
    Free(t);
}

TEST_F(GPUOperationsTest, ResizeAgreesWithTheCPUBilinearResize) {
    // One enlargement, one reduction and one unchanged size, all from an 8 x 6 source.
    const struct {
        int w, h;
    } sizes[] = {{13, 9}, {5, 4}, {8, 6}};
    for (const Format& f : kHostFormats)
        for (const auto& s : sizes) {
            SCOPED_TRACE(std::string(f.name) + " to " + std::to_string(s.w) + "x" + std::to_string(s.h));
            CFrame in, want, got;
            // A smooth ramp without wrap-around: the largest value is 7 * 12 + 5 * 9 + 3 * 20 + 10
            // = 199, below 255. Without hard edges, a small difference in sampling position costs
            // only a small difference in value.
            Make(in, 8, 6, f.format, [](int x, int y, int c) { return (x * 12 + y * 9 + c * 20 + 10) / 255.0f; });
            ASSERT_TRUE(want.Init(s.w, s.h, in.bytesPerPixel, nullptr, f.format, true, false));
            ASSERT_TRUE(Processors::CResize().Process(&in, &want, 1));
            TextureParams src = Upload(in), dst = Blank(s.w, s.h, f.format);
            ASSERT_TRUE(CResize(&helper).Process(src, dst));
            Download(dst, got);
            // The extra 1e-3 is added for both depths. It brings the 8-bit limit to about 0.005, a
            // little over one step, and the float limit to 1.1e-3.
            EXPECT_LE(MaxDiff(got, want), Tolerance(f.format, 1.01f) + 1e-3f) << Where(got, want, 1.01f * k8);
            // The filter mode belongs to the texture object and outlasts the draw, so the resize
            // must leave the source on nearest; otherwise later draws from it could blend
            // neighbouring pixels.
            EXPECT_EQ(static_cast<TestHost::GLTexture*>(src.texture)->Filter(), static_cast<GLenum>(GL_NEAREST));
            Free(src);
            Free(dst);
        }
}

// --- blurs -------------------------------------------------------------------

// The CPU blur needs 5 pixels a side for its edge rule; the GPU blur gives
// a smaller picture what the CPU blur gives it inside a replicated border of
// 2 pixels (the middle taken back), as the effects that blur such pictures do.
void CPUBlur(CFrame& in, CFrame& out, int x, int y) {
    ASSERT_TRUE(out.Init(in.width, in.height, in.bytesPerPixel, nullptr, in.format, true, false));
    // Both sides have to reach 5 for the direct path. The 3 x 7 case is tall enough but too
    // narrow, so it goes through the border as well.
    if (in.width >= 5 && in.height >= 5) {
        ASSERT_TRUE(Processors::CBlur().Process(&in, &out, float(x), float(y), nullptr, true));
        return;
    }
    CFrame padded, blurred, middle;
    // Two pixels on each side add 4 to each length, so even a 1 x 1 picture becomes 5 x 5, the
    // smallest the CPU blur takes. The original then lies at (2, 2), the offset used below to take
    // the middle out.
    ASSERT_TRUE(padded.Init(in.width + 4, in.height + 4, in.bytesPerPixel, nullptr, in.format, true, false));
    ASSERT_TRUE(blurred.Init(padded.width, padded.height, in.bytesPerPixel, nullptr, in.format, true, false));
    ASSERT_TRUE(Processors::CFillBorder().Process(&in, &padded, 2, 2));
    ASSERT_TRUE(Processors::CBlur().Process(&padded, &blurred, float(x), float(y), nullptr, true));
    ASSERT_TRUE(middle.Init(&blurred, 2, 2, in.width, in.height, true, false));
    ASSERT_TRUE(Processors::CCopy().Process(&middle, &out));
}

// Small pictures, frames under 5 pixels a side included, compared to their
// edges.
TEST_F(GPUOperationsTest, BlurAgreesWithTheCPUBlur) {
    // The cases mix odd and even lengths, different lengths for the two directions, a zero blur,
    // the 5 x 5 limit of the direct CPU path, and pictures smaller than the blur itself.
    const struct {
        int w, h, x, y;
    } cases[] = {{20, 16, 1, 1}, {20, 16, 3, 5}, {20, 16, 4, 2}, {20, 16, 6, 7}, {20, 16, 0, 0}, {5, 5, 4, 3},
                 {1, 1, 3, 4},   {2, 3, 4, 3},   {4, 4, 5, 6},   {3, 7, 2, 9},   {6, 4, 7, 1}};
    for (const Format& f : kHostFormats)
        for (const auto& s : cases) {
            SCOPED_TRACE(std::string(f.name) + " " + std::to_string(s.w) + "x" + std::to_string(s.h) + " blur " +
                         std::to_string(s.x) + "x" + std::to_string(s.y));
            CFrame in, want, got;
            MakePattern(in, s.w, s.h, f.format, 5);
            CPUBlur(in, want, s.x, s.y);
            TextureParams src = Upload(in), dst = Blank(s.w, s.h, f.format);
            ASSERT_TRUE(CBlur(&helper).Process(src, dst, s.x, s.y, nullptr, true));
            Download(dst, got);
            EXPECT_LE(MaxDiff(got, want), Tolerance(f.format, 1)) << Where(got, want, k8);
            Free(src);
            Free(dst);
        }
}

// The project's natural picture at 1280 x 720 (larger than any proxy size)
// in a host layout: colour from the picture, alpha from its green mirrored
// left to right, so that alpha varies as naturally as colour does.
void MakeNatural(CFrame& f, PixelFormat format) {
    const cv::Mat file = cv::imread(TAVRUNE_SAMPLE_PNG, cv::IMREAD_COLOR);
    // A missing or unreadable file gives an empty matrix rather than an exception, so it is caught
    // here, with the path in the message, before the resize would fail on it.
    ASSERT_FALSE(file.empty()) << TAVRUNE_SAMPLE_PNG;
    cv::Mat picture;
    cv::resize(file, picture, cv::Size(1280, 720), 0, 0, cv::INTER_CUBIC);
    const bool alphaFirst = IsAlphaFirst(format);
    Make(f, picture.cols, picture.rows, format, [&](int x, int y, int c) {
        // Make passes c as a memory place, while the picture is indexed by colour. In alpha-first
        // frames, place 0 maps to 3 (alpha), place 1 to 2 (red) and place 3 to 0 (blue);
        // alpha-last frames need no change.
        const int channel = alphaFirst ? 3 - c : c;  // 0 blue, 1 green, 2 red, 3 alpha
        // IMREAD_COLOR yields three 8-bit channels in blue, green, red order, so index 1 is green
        // and alpha has to be made up. Column 0 takes its alpha from column 1279.
        if (channel == 3) return picture.at<cv::Vec3b>(y, picture.cols - 1 - x)[1] / 255.0f;
        return picture.at<cv::Vec3b>(y, x)[channel] / 255.0f;
    });
}

// The largest difference over the two outermost rows and columns.
float EdgeDiff(const CFrame& a, const CFrame& b, unsigned channelMask) {
    // Bit c of channelMask stands for memory place c, not for a colour, so callers must build the
    // mask from the layout. At 1280 x 720 the pixels counted are columns 0, 1, 1278 and 1279 and
    // rows 0, 1, 718 and 719.
    float worst = 0;
    const int w = a.width, h = a.height;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x < 2 || y < 2 || x >= w - 2 || y >= h - 2)
                for (int c = 0; c < 4; ++c)
                    if (channelMask & (1u << c)) worst = std::max(worst, std::fabs(Get(a, x, y, c) - Get(b, x, y, c)));
    return worst;
}

// The CPU blur replaces the two outermost rows and columns by the third
// before each pass; the GPU blur does the same, so the two agree on the edge
// rows as closely as inside, colour and alpha alike, for odd and even
// lengths. Both work in stored rows whatever the orientation of either side.
TEST_F(GPUOperationsTest, BlurAgreesWithTheCPUBlurToTheEdgesOfANaturalPicture) {
    const struct {
        PixelFormat format;
        int x, y;
        bool srcFlipped, dstFlipped;
    } cases[] = {
        {PF_BGRA8, 7, 4, true, true},      {PF_BGRA8, 100, 100, false, false}, {PF_ARGB8, 10, 15, true, false},
        {PF_BGRA32F, 9, 6, false, true},   {PF_ARGB32F, 56, 57, false, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "format " << k.format << " blur " << k.x << "x" << k.y << " source "
                                        << (k.srcFlipped ? "top-down" : "bottom-up") << ", destination "
                                        << (k.dstFlipped ? "top-down" : "bottom-up"));
        CFrame in, want, got;
        MakeNatural(in, k.format);
        // The flag is set after the pixels are filled, and the textures below get the same flags
        // as the CPU frames. Expected and actual results must then agree place by place, whatever
        // the flags say.
        in.flipped = k.srcFlipped;
        const int w = in.width, h = in.height;
        ASSERT_TRUE(want.Init(w, h, in.bytesPerPixel, nullptr, k.format, k.dstFlipped, false));
        ASSERT_TRUE(Processors::CBlur().Process(&in, &want, float(k.x), float(k.y), nullptr, true));
        TextureParams src = Upload(in), dst = Blank(w, h, k.format);
        src.flipped = k.srcFlipped;
        dst.flipped = k.dstFlipped;
        // Cleared after the upload and the blank texture were made, so that the list holds only
        // the draws of the blur itself.
        host->calls.clear();
        ASSERT_TRUE(CBlur(&helper).Process(src, dst, k.x, k.y, nullptr, true));
        // Both passes drew: into a temporary, then into the destination.
        ASSERT_EQ(host->calls.size(), 2u);
        // Each pass must cover the full frame. A blur that worked on a reduced copy would show a
        // smaller draw here, even if its result came close to the expected picture.
        for (const auto& call : host->calls) EXPECT_TRUE(call.width == w && call.height == h);
        Download(dst, got);
        // Alpha sits at place 0 in alpha-first frames, giving masks 1 and 14, and at place 3
        // otherwise, giving 8 and 7. Judging alpha apart from colour shows which of the two went
        // wrong.
        const unsigned alpha = IsAlphaFirst(k.format) ? 1u : 8u, colour = 15u & ~alpha;
        const float tolerance = Tolerance(k.format, 1);
        EXPECT_LE(EdgeDiff(got, want, colour), tolerance) << "colour, edges:" << Where(got, want, tolerance);
        EXPECT_LE(EdgeDiff(got, want, alpha), tolerance) << "alpha, edges";
        // The margin of 2 leaves out the rows and columns that EdgeDiff covers, so the two
        // measures together take in the whole picture.
        EXPECT_LE(MaxDiff(got, want, 2, colour), tolerance) << "colour, inside";
        EXPECT_LE(MaxDiff(got, want, 2, alpha), tolerance) << "alpha, inside";
        Free(src);
        Free(dst);
    }
}

TEST_F(GPUOperationsTest, BlurUsesAGivenTemporaryAndChecksSizes) {
    CFrame in, a, b;
    MakePattern(in, 9, 7, PF_BGRA32F, 6);
    TextureParams src = Upload(in), dst = Blank(9, 7, PF_BGRA32F), temp = Blank(9, 7, PF_BGRA32F);
    ASSERT_TRUE(CBlur(&helper).Process(src, dst, 3, 3, &temp, true));
    Download(dst, a);
    // Counted after the run with a given temporary and before the one without. An equal count
    // afterwards means that the blur released the texture it had to make for itself.
    const int textures = TestHost::GLVideoHost::LiveTextures();
    ASSERT_TRUE(CBlur(&helper).Process(src, dst, 3, 3, nullptr, true));
    EXPECT_EQ(TestHost::GLVideoHost::LiveTextures(), textures) << "its own temporary is freed";
    Download(dst, b);
    // The temporary only holds the result between the passes, so whose it is must not change a
    // single value, even in float.
    EXPECT_EQ(MaxDiff(a, b), 0.0f);

    // One texture is a single column too narrow, the other has the right size but byte storage.
    // Either kind of mismatch must be refused, as must a negative length, before a picture is
    // blurred wrongly.
    TextureParams small = Blank(8, 7, PF_BGRA32F), bytes = Blank(9, 7, PF_BGRA8);
    EXPECT_FALSE(CBlur(&helper).Process(src, dst, 3, 3, &small, true));
    EXPECT_FALSE(CBlur(&helper).Process(src, small, 3, 3, nullptr, true));
    EXPECT_FALSE(CBlur(&helper).Process(src, bytes, 3, 3, nullptr, true)) << "another kind";
    EXPECT_FALSE(CBlur(&helper).Process(src, dst, -1, 3, nullptr, true));
    for (TextureParams* t : {&src, &dst, &temp, &small, &bytes}) Free(*t);
}

TEST_F(GPUOperationsTest, MaskBlurAgreesWithTheCPUMaskBlur) {
    const struct {
        int x, y;
        bool white;
    } cases[] = {{6, 6, false}, {2, 6, true}, {10, 2, true}, {6, 10, false}};
    // Single-plane formats are tested beside four-channel ones, in both depths.
    const PixelFormat formats[] = {PF_BGRA8, PF_BGRA32F, PF_Plane8, PF_Plane32F};
    for (PixelFormat format : formats)
        for (const auto& k : cases) {
            SCOPED_TRACE(testing::Message() << "format " << format << " " << k.x << "x" << k.y << " white " << k.white);
            CFrame in, want, got;
            MakePattern(in, 16, 12, format, 7);
            ASSERT_TRUE(want.Init(16, 12, in.bytesPerPixel, nullptr, format, true, false));
            // Lengths 2, 6, 10 are what the CPU form rounds every length to.
            ASSERT_TRUE(CHelperBlurCPU().Process(&in, &want, float(k.x), float(k.y), nullptr, true, k.white));
            TextureParams src = Upload(in), dst = Blank(16, 12, format);
            // The white flag must be the same on both sides: it decides what the blur sees beyond
            // the border, so it changes the values near the edges.
            ASSERT_TRUE(CHelperBlurGPU(&helper).Process(src, dst, k.x, k.y, nullptr, k.white));
            Download(dst, got);
            EXPECT_LE(MaxDiff(got, want), Tolerance(format, 1)) << Where(got, want, k8);
            Free(src);
            Free(dst);
        }
}

TEST_F(GPUOperationsTest, MaskBlurOfWhiteStaysWhiteOnlyWithWhiteOutside) {
    CFrame in, got;
    Make(in, 8, 8, PF_Plane8, [](int, int, int) { return 1.0f; });
    TextureParams src = Upload(in), dst = Blank(8, 8, PF_Plane8), wrongTemp = Blank(7, 8, PF_Plane8);
    ASSERT_TRUE(CHelperBlurGPU(&helper).Process(src, dst, 6, 6, nullptr, true));
    Download(dst, got);
    // With white outside, each sample the blur takes is 1, so the result must be exactly 1 even in
    // the corner.
    EXPECT_EQ(Get(got, 0, 0, 0), 1.0f);
    ASSERT_TRUE(CHelperBlurGPU(&helper).Process(src, dst, 6, 6, nullptr, false));
    Download(dst, got);
    // The corner is the strongest case, since the blur reaches beyond the picture on two sides
    // there.
    EXPECT_LT(Get(got, 0, 0, 0), 0.7f) << "black pulled in at the edge";
    // Pixel 4 of 8 has four pixels before it and only three after it. An exact 1 here, with black
    // outside, shows that a length of 6 reaches no more than three pixels that way.
    EXPECT_EQ(Get(got, 4, 4, 0), 1.0f);
    EXPECT_FALSE(CHelperBlurGPU(&helper).Process(src, dst, 6, 6, &wrongTemp, false));
    EXPECT_FALSE(CHelperBlurGPU(&helper).Process(src, dst, -2, 6, nullptr, false));
    Free(src);
    Free(dst);
    Free(wrongTemp);
}

// --- blends, mix, invert -----------------------------------------------------

TEST_F(GPUOperationsTest, BlendModesAgreeWithTheCPUModes) {
    // GPU mode -> CPU mode, and the 8-bit tolerance in steps.
    const struct {
        int gpu, cpu;
        float steps;
    } modes[] = {{1, 0, 1}, {2, 1, 1.5f}, {3, 2, 1.5f}, {4, 3, 0}, {5, 4, 0}, {6, 5, 2},
                 {7, 6, 2}, {8, 7, 1}, {9, 9, 5}, {10, 10, 2}};
    for (const Format& f : kHostFormats)
        for (const auto& m : modes) {
            SCOPED_TRACE(std::string(f.name) + " GPU mode " + std::to_string(m.gpu));
            CFrame a, b, want, got;
            MakePattern(a, 16, 16, f.format, 1);
            MakePattern(b, 16, 16, f.format, 8);
            InLayout(b, f.format, want);  // keeps b's alpha, as the GPU result does
            // The blend writes into want, so the copy of b has to be there first.
            ASSERT_TRUE(Processors::CBlends().Process(&a, &b, &want, m.cpu));
            TextureParams ta = Upload(a), tb = Upload(b), dst = Blank(16, 16, f.format);
            ASSERT_TRUE(CBlend(&helper).Process(ta, tb, dst, m.gpu, false));
            Download(dst, got);
            // Mode 9 gets a float tolerance a hundred times wider than the other modes, 0.02,
            // about the same as its five 8-bit steps of 5 / 255. The steps column has no effect on
            // float formats.
            const float tolerance = IsFloatFormat(f.format) ? (m.gpu == 9 ? 2e-2f : 2e-4f) : m.steps * k8 + 1e-6f;
            EXPECT_LE(MaxDiff(got, want), tolerance) << Where(got, want, tolerance);
            Free(ta);
            Free(tb);
            Free(dst);
        }
}

TEST_F(GPUOperationsTest, HueBlendAgreesWithTheCPUHueMix) {
    CFrame a, b, hsvA, hsvB, want, got;
    Make(a, 12, 8, PF_BGRA8, [](int x, int y, int c) { return c == 3 ? 0.5f : ((x * 20 + y * 30 + c * 70) % 256) / 255.0f; });
    MakePattern(b, 12, 8, PF_BGRA8, 3);
    // The frames are initialised but not filled; the conversions below write them.
    for (CFrame* f : {&hsvA, &hsvB, &want}) ASSERT_TRUE(f->Init(12, 8, 4, nullptr, PF_BGRA8, true, false));
    ASSERT_TRUE(Processors::CRGBToHSV().Process(&a, &hsvA));
    ASSERT_TRUE(Processors::CRGBToHSV().Process(&b, &hsvB));
    // Without an output frame the CPU blend leaves its result in the second input, so hsvB is both
    // source and result, and it is hsvB that is turned back to RGB below.
    ASSERT_TRUE(Processors::CBlends().Process(&hsvA, &hsvB, nullptr, 8));
    ASSERT_TRUE(Processors::CHSVToRGB().Process(&hsvB, &want));
    TextureParams ta = Upload(a), tb = Upload(b), dst = Blank(12, 8, PF_BGRA8);
    ASSERT_TRUE(CBlend(&helper).Process(ta, tb, dst, 0, false));
    Download(dst, got);
    // 8-bit HSV on the CPU rounds hue to 1/255 of a turn and each stage to a byte.
    int off = 0;
    // Counts single colour values that are more than eight steps off instead of taking the worst
    // one, because rounded hue can throw a few pixels far off while the rest agree. Alpha, at
    // place 3, is left out.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
            for (int c = 0; c < 3; ++c) off += std::fabs(Get(got, x, y, c) - Get(want, x, y, c)) > 8 * k8;
    // 12 * 8 * 3 is 288 colour values, and the integer division by 20 allows 14 of them to be off,
    // just under five percent.
    EXPECT_LE(off, 12 * 8 * 3 / 20) << Where(got, want, 8 * k8);
    Free(ta);
    Free(tb);
    Free(dst);
}

TEST_F(GPUOperationsTest, BlendSpecialCases) {
    CFrame grey, b, plain, mono;
    // The columns are 0.1, 0.3, 0.5 and 0.7, with equal red, green and blue. The single value used
    // in monochrome then equals each channel, so the two runs can be compared.
    Make(grey, 4, 4, PF_BGRA8, [](int x, int, int c) { return c == 3 ? 1.0f : 0.1f + 0.2f * x; });
    MakePattern(b, 4, 4, PF_BGRA8, 2);
    TextureParams ta = Upload(grey), tb = Upload(b), dst = Blank(4, 4, PF_BGRA8), odd = Blank(3, 4, PF_BGRA8);
    ASSERT_TRUE(CBlend(&helper).Process(ta, tb, dst, 6, false));
    Download(dst, plain);
    ASSERT_TRUE(CBlend(&helper).Process(ta, tb, dst, 6, true));
    Download(dst, mono);
    EXPECT_LE(MaxDiff(plain, mono), 1.01f * k8) << "a grey overlay dodges the same in monochrome";

    CFrame before, after;
    Download(dst, before);
    // Mode 11 lies past the last tested mode. It must report success and leave the destination
    // alone, which is why dst is downloaded before and after.
    EXPECT_TRUE(CBlend(&helper).Process(ta, tb, dst, 11, false)) << "nothing to draw";
    Download(dst, after);
    EXPECT_EQ(MaxDiff(before, after), 0.0f);
    // The first texture must match the second or the destination in size. Here it is 3 x 4 against
    // two of 4 x 4; in the next call only the second is odd, and the blend goes ahead.
    EXPECT_FALSE(CBlend(&helper).Process(odd, tb, dst, 1, false)) << "top matches neither";
    EXPECT_TRUE(CBlend(&helper).Process(tb, odd, dst, 1, false)) << "top matches dst";
    Free(ta);
    Free(tb);
    Free(dst);
    Free(odd);
}

TEST_F(GPUOperationsTest, MixAgreesWithTheCPUMix) {
    for (const Format& f : kHostFormats)
        for (float w : {0.0f, 0.3f, 1.0f}) {
            SCOPED_TRACE(std::string(f.name) + " " + std::to_string(w));
            CFrame a, b, want, got;
            MakePattern(a, 6, 5, f.format, 1);
            MakePattern(b, 6, 5, f.format, 4);
            ASSERT_TRUE(want.Init(6, 5, a.bytesPerPixel, nullptr, f.format, true, false));
            // The CPU form takes a weight for each input, the GPU form only that of the second, so
            // 1 - w belongs to a. Swapping the two would still pass at w = 0.5, but not at these
            // weights.
            ASSERT_TRUE(Processors::CMix().Process(&a, &b, &want, 1 - w, w));
            TextureParams ta = Upload(a), tb = Upload(b), dst = Blank(6, 5, f.format);
            ASSERT_TRUE(CMix(&helper).Process(ta, tb, dst, w));
            Download(dst, got);
            EXPECT_LE(MaxDiff(got, want), Tolerance(f.format, 1)) << Where(got, want, k8);
            // OpenGL leaves the result undefined when a texture is sampled while it is being drawn
            // into, so either input as the destination must be refused.
            EXPECT_FALSE(CMix(&helper).Process(ta, tb, ta, w)) << "into an input";
            EXPECT_FALSE(CMix(&helper).Process(ta, tb, tb, w));
            Free(ta);
            Free(tb);
            Free(dst);
        }
}

TEST_F(GPUOperationsTest, MixWeighsEachChannel) {
    CFrame a, b, got;
    Make(a, 2, 2, PF_ARGB32F, [](int, int, int) { return 0.0f; });
    Make(b, 2, 2, PF_ARGB32F, [](int, int, int) { return 1.0f; });
    TextureParams ta = Upload(a), tb = Upload(b), dst = Blank(2, 2, PF_ARGB32F);
    // With a at 0 and b at 1 throughout, each channel of the mix equals its own weight. Four
    // different weights make any swap between channels visible.
    ASSERT_TRUE(CMix(&helper).Process(ta, tb, dst, 0.1f, 0.2f, 0.3f, 0.4f));
    Download(dst, got);
    // (red, green, blue, alpha) weights at ARGB memory places.
    EXPECT_NEAR(Get(got, 1, 1, 1), 0.1f, 1e-6f);
    EXPECT_NEAR(Get(got, 1, 1, 2), 0.2f, 1e-6f);
    EXPECT_NEAR(Get(got, 1, 1, 3), 0.3f, 1e-6f);
    EXPECT_NEAR(Get(got, 1, 1, 0), 0.4f, 1e-6f);
    Free(ta);
    Free(tb);
    Free(dst);
}

TEST_F(GPUOperationsTest, InvertAgreesWithTheCPUInvert) {
    for (const Format& f : kHostFormats) {
        SCOPED_TRACE(f.name);
        CFrame in, want, got;
        MakePattern(in, 5, 3, f.format, 2);
        ASSERT_TRUE(want.Init(5, 3, in.bytesPerPixel, nullptr, f.format, true, false));
        ASSERT_TRUE(Processors::CInvert().Process(&in, &want));
        TextureParams src = Upload(in), dst = Blank(5, 3, f.format);
        ASSERT_TRUE(CInvert(&helper).Process(src, dst));
        Download(dst, got);
        // The tight limit holds for bytes too, because 255 minus a byte is again a byte and needs
        // no rounding.
        EXPECT_LE(MaxDiff(got, want), 1e-6f);
        Free(src);
        Free(dst);
    }
}

TEST_F(GPUOperationsTest, RectDrawsOnlyTheOutline) {
    CFrame in, got;
    Make(in, 9, 7, PF_BGRA8, [](int, int, int) { return 0.5f; });
    TextureParams target = Upload(in);
    ASSERT_TRUE(CRect(&helper).Process(target, 2, 1, 4, 3, 255, 0, 0, 255));
    Download(target, got);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) {
            // The far edges are inclusive: a start of (2, 1) with a size of 4 x 3 touches columns
            // 2 to 6 and rows 1 to 4, that is 5 x 4 pixels.
            const bool inside = x >= 2 && x <= 6 && y >= 1 && y <= 4;
            // Pixels within the rectangle but off its border must keep the source colour, so a
            // filled rectangle would fail here.
            const bool outline = inside && (x == 2 || x == 6 || y == 1 || y == 4);
            EXPECT_EQ(Get(got, x, y, 2), outline ? 1.0f : Get(in, x, y, 2)) << x << "," << y;  // red
            EXPECT_EQ(Get(got, x, y, 0), outline ? 0.0f : Get(in, x, y, 0)) << x << "," << y;  // blue
        }
    Free(target);
}

// --- bilateral, dilation -----------------------------------------------------

TEST_F(GPUOperationsTest, BilateralKernelScalesWithTheImageHeight) {
    EXPECT_EQ(CBilateralFast2::ScaledKernel(2, 1080), 5);
    // Heights 100 and 240 give the same result for size 7, so the scaled value does not follow the
    // height strictly. Sizes 0 and 1 end at 1 even at 1080 rows.
    EXPECT_EQ(CBilateralFast2::ScaledKernel(7, 100), 3);
    EXPECT_EQ(CBilateralFast2::ScaledKernel(7, 240), 3);
    EXPECT_EQ(CBilateralFast2::ScaledKernel(0, 1080), 1);
    EXPECT_EQ(CBilateralFast2::ScaledKernel(1, 1080), 1);
}

// Per channel Gaussian bilateral over a k x k window, edges replicated.
void BilateralReference(CFrame& in, CFrame& out, int k, float valueSigma, float positionSigma) {
    // Sigmas are turned into 8-bit levels for values and pixels for positions: 0.2 becomes 8.05
    // levels and 0.1 becomes 4.05 pixels. The added 0.05 keeps both divisors above zero when a
    // sigma is 0.
    const float v = valueSigma * 40 + 0.05f, p = positionSigma * 40 + 0.05f;
    ASSERT_TRUE(out.Init(in.width, in.height, in.bytesPerPixel, nullptr, in.format, true, false));
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x)
            for (int c = 0; c < 4; ++c) {
                const float centre = Get(in, x, y, c);
                double sum = 0, total = 0;
                // Integer division truncates toward zero, so k = 7 runs from -3 to 3, seven steps
                // centred on the pixel. An even k would cover one more than k.
                for (int dy = -k / 2; dy <= k / 2; ++dy)
                    for (int dx = -k / 2; dx <= k / 2; ++dx) {
                        const int sx = std::clamp(x + dx, 0, in.width - 1), sy = std::clamp(y + dy, 0, in.height - 1);
                        // The difference is scaled by 255 because v is in 8-bit levels, whatever
                        // the depth of the frame.
                        const float s = Get(in, sx, sy, c), d = (s - centre) * 255;
                        const double w = std::exp(-0.5 * d * d / (v * v)) * std::exp(-0.5 * (dx * dx + dy * dy) / (p * p));
                        sum += w * s;
                        total += w;
                    }
                // The total is at least 1, since the centre pixel has distance 0 and difference 0
                // and so a weight of 1; the division is always defined.
                Set(out, x, y, c, static_cast<float>(sum / total));
            }
}

// Two pictures: wide stripes whose value weights keep the stripes apart;
// and small blocks a few levels apart under a wide value sigma and a narrow
// spatial one, whose means follow the spatial weights.
TEST_F(GPUOperationsTest, BilateralAgreesWithAGaussianBilateral) {
    // The stripes are 0.6 apart, 153 levels, or 19 times the sigma of 8.05, so they do not mix.
    // The blocks are 0.2 apart, 51 levels against a sigma of 40.05, which still weighs about 0.44,
    // so distance matters there: three pixels off along a row weigh about 0.34.
    const struct {
        const char* what;
        float (*value)(int x, int y, int c);
        float valueSigma, positionSigma;
    } cases[] = {
        {"stripes", [](int x, int y, int c) { return ((x / 4 + y / 60) % 2 ? 0.8f : 0.2f) + 0.01f * ((x + y + c) % 5); },
         0.2f, 0.1f},
        {"blocks", [](int x, int y, int c) { return 0.3f + 0.2f * ((x / 3 + y / 5) % 2) + 0.05f * ((x + 2 * y + c) % 3); },
         1.0f, 0.05f},
    };
    // ScaledKernel gives 3 here, so the window is 7 x 7. The 240 has to match the picture height
    // used below, because the GPU filter scales by the height and the reference must use the same
    // window.
    const int k = 2 * CBilateralFast2::ScaledKernel(7, 240) + 1;  // the scaled size is a half-size
    for (const auto& c : cases)
        for (const Format& f : {kHostFormats[0], kHostFormats[3]}) {
            SCOPED_TRACE(std::string(c.what) + " " + f.name);
            CFrame in, want, got;
            Make(in, 12, 240, f.format, c.value);
            BilateralReference(in, want, k, c.valueSigma, c.positionSigma);
            TextureParams src = Upload(in), dst = Blank(12, 240, f.format);
            ASSERT_TRUE(CBilateralFast2(&helper).Process(src, dst, c.valueSigma, c.positionSigma, 7, 7,
                                                         BilateralAlphaSmooth));
            Download(dst, got);
            EXPECT_LE(MaxDiff(got, want), Tolerance(f.format, 1) + 1e-4f) << Where(got, want, k8);
            // Keeping alpha leaves the source's alpha.
            ASSERT_TRUE(CBilateralFast2(&helper).Process(src, dst, c.valueSigma, c.positionSigma, 7, 7,
                                                         BilateralAlphaKeep));
            Download(dst, got);
            // The reference is the input, not the filtered picture, and the mask picks out alpha
            // alone: bit 0 for alpha-first frames, bit 3 for the others.
            EXPECT_LE(MaxDiff(got, in, 0, IsAlphaFirst(f.format) ? 1 : 8), 1e-4f);
            Free(src);
            Free(dst);
        }
}

TEST_F(GPUOperationsTest, BilateralCopiesForTinySigmasOrKernels) {
    CFrame in, got;
    MakePattern(in, 6, 6, PF_BGRA8, 1);
    TextureParams src = Upload(in), dst = Blank(6, 6, PF_BGRA8);
    // The first case has a tiny value sigma with a full kernel; the other two have a good sigma
    // but a kernel of 1 or 0 in one direction. The other size stays at 7, so one small size is
    // enough for a plain copy.
    const struct {
        float v;
        int k;
    } cases[] = {{0.0005f, 7}, {0.5f, 1}, {0.5f, 0}};
    for (const auto& c : cases) {
        ASSERT_TRUE(CBilateralFast2(&helper).Process(src, dst, c.v, 0.5f, c.k, 7, BilateralAlphaKeep));
        Download(dst, got);
        EXPECT_EQ(MaxDiff(got, in), 0.0f);
    }
    // A negative size is an error, unlike 0, which copies.
    EXPECT_FALSE(CBilateralFast2(&helper).Process(src, dst, 0.5f, 0.5f, -1, 7, BilateralAlphaKeep));
    Free(src);
    Free(dst);
}

// The GPU filter uses the CPU filters' element (size x size, the anchor at
// size / 2, edges repeated): the same alpha in every layout, odd and even
// sizes, and elements longer than the picture; colours untouched with
// alphaOnly. Also the w x h form with a flat element.
TEST_F(GPUOperationsTest, DilationAgreesWithTheCPUEllipseFilter) {
    const struct {
        PixelFormat format;
        int w, h;
        bool maxFilter;
    } cases[] = {{PF_BGRA8, 6, 6, true},     {PF_ARGB8, 19, 19, true},  {PF_BGRA32F, 10, 10, false},
                 {PF_ARGB8, 31, 31, false},  {PF_ARGB32F, 30, 30, true}, {PF_BGRA8, 17, 8, false},
                 {PF_BGRA8, 150, 3, true},   {PF_ARGB8, 2, 1, true}};
    const int w = 64, h = 56;
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "format " << k.format << " element " << k.w << "x" << k.h << " max "
                                        << k.maxFilter);
        const int alpha = IsAlphaFirst(k.format) ? 0 : 3;
        CFrame in, want, got;
        // Alpha: a disc, a bar and a ramp; colours vary.
        Make(in, w, h, k.format, [&](int x, int y, int c) {
            // Colours vary on their own so that a filter that touched them would be noticed. The
            // ramp fills rows 47 to 55 and does not wrap, since 63 * 4 = 252; it gives the filter
            // values between 0 and 1 to choose from.
            if (c != alpha) return ((x * 5 + y * 3 + c * 40) % 256) / 255.0f;
            if (y > 46) return ((x * 4) % 256) / 255.0f;
            const bool on = (x - 30) * (x - 30) + (y - 26) * (y - 26) < 64 || (x >= 36 && x < 40 && y >= 20 && y < 34);
            // For the maximum filter the shapes are 1 on a background of 0, for the minimum filter
            // 0 on a background of 1. In both cases the disc and the bar are what grows.
            return on != !k.maxFilter ? 1.0f : 0.0f;
        });
        ASSERT_TRUE(want.Init(w, h, in.bytesPerPixel, nullptr, k.format, true, false));
        if (k.maxFilter)
            ASSERT_TRUE(Processors::CDilateEllipse().Process(&in, &want, k.w, k.h, nullptr));
        else
            ASSERT_TRUE(Processors::CErodeEllipse().Process(&in, &want, k.w, k.h, nullptr));
        TextureParams src = Upload(in), dst = Blank(w, h, k.format);
        const int textures = TestHost::GLVideoHost::LiveTextures();
        // Square elements go through Process, the others through ProcessElement, so the one table
        // covers both entry points. The 150 x 3 element is longer than the 64 pixel row it works
        // on.
        if (k.w == k.h)
            ASSERT_TRUE(CDilateEllipseFast(&helper).Process(src, dst, k.w, false, true, k.maxFilter, nullptr, nullptr));
        else
            ASSERT_TRUE(CDilateEllipseFast(&helper).ProcessElement(src, dst, k.w, k.h, true, k.maxFilter, nullptr,
                                                                   nullptr));
        // No temporaries were passed in, so the filter had to make what it needed; an unchanged
        // count shows that they are gone again.
        EXPECT_EQ(TestHost::GLVideoHost::LiveTextures(), textures);
        Download(dst, got);
        // Guards against an empty comparison: if the CPU filter had changed hardly any alpha, the
        // match below would also hold for a GPU filter that did nothing.
        int changed = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) changed += Get(want, x, y, alpha) != Get(in, x, y, alpha);
        EXPECT_GT(changed, 10) << "the filter moves the edges";
        // A maximum or minimum picks one of the existing values and computes no new one, so alpha
        // must match exactly, in float as well.
        EXPECT_EQ(MaxDiff(got, want, 0, 1u << alpha), 0.0f) << Where(got, want, 0);
        // Alpha-first float goes through alpha-last and back: within float rounding.
        EXPECT_LE(MaxDiff(got, in, 0, 15 & ~(1u << alpha)), IsFloatFormat(k.format) ? 1e-5f : 0.0f)
            << "colours untouched with alphaOnly";
        Free(src);
        Free(dst);
    }
}

TEST_F(GPUOperationsTest, DilationOfSizeZeroCopiesAndChecksItsTemporaries) {
    CFrame in, got;
    MakePattern(in, 8, 6, PF_ARGB8, 3);
    TextureParams src = Upload(in), dst = Blank(8, 6, PF_ARGB8), small = Blank(7, 6, PF_ARGB8);
    ASSERT_TRUE(CDilateEllipseFast(&helper).Process(src, dst, 0, false, false, true, nullptr, nullptr));
    Download(dst, got);
    EXPECT_EQ(MaxDiff(got, in), 0.0f);
    // The first temporary is one column too narrow. Given temporaries are checked against the
    // picture and are not replaced by the filter's own.
    EXPECT_FALSE(CDilateEllipseFast(&helper).Process(src, dst, 4, false, false, true, &small, nullptr));
    EXPECT_FALSE(CDilateEllipseFast(&helper).Process(src, dst, -1, false, false, true, nullptr, nullptr));
    EXPECT_FALSE(CDilateEllipseFast(&helper).Process(src, small, 4, false, false, true, nullptr, nullptr));
    // 65536 is the largest accepted element side, as the successful call below shows, so one more
    // is refused here.
    EXPECT_FALSE(CDilateEllipseFast(&helper).ProcessElement(src, dst, 65537, 3, false, true, nullptr, nullptr));
    EXPECT_FALSE(CDilateEllipseFast(&helper).ProcessElement(src, dst, 3, -1, false, true, nullptr, nullptr));
    // An element this large covers the whole 8 x 6 picture from each pixel, so the result is one
    // flat colour.
    ASSERT_TRUE(CDilateEllipseFast(&helper).ProcessElement(src, dst, 65536, 65536, false, false, nullptr, nullptr));
    // The largest element: every channel's minimum over the whole picture, as on the CPU.
    CFrame want;
    ASSERT_TRUE(want.Init(8, 6, in.bytesPerPixel, nullptr, PF_ARGB8, true, false));
    ASSERT_TRUE(Processors::CErodeEllipse().Process(&in, &want, 65536, 65536, nullptr));
    Download(dst, got);
    EXPECT_EQ(MaxDiff(got, want), 0.0f);
    Free(src);
    Free(dst);
    Free(small);
}

// --- histograms --------------------------------------------------------------

// Counts of GL channel `plane` of an 8-bit BGRA frame, in `buckets` buckets.
std::vector<uint32_t> CpuHistogram(const CFrame& f, int plane, int buckets) {
    std::vector<uint32_t> counts(buckets);
    // Turns a GL channel number into a memory place, since Get works on places: plane 0, red, is
    // at place 2 in BGRA.
    const int place[4] = {2, 1, 0, 3};  // GL red, green, blue, alpha in BGRA memory
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            // Get returns a float, so the byte is rounded back. Truncation could turn a value such
            // as 6.9999 into 6 and count it in the wrong bucket.
            const int v = static_cast<int>(std::lround(Get(f, x, y, place[plane]) * 255));
            // Spreads the 256 values evenly over the buckets. With 64 buckets, 7 * 64 / 256 gives
            // bucket 1 and 255 gives 63, so the index stays within the vector.
            ++counts[v * buckets / 256];
        }
    return counts;
}

TEST_F(GPUOperationsTest, HistogramByPointsMatchesACPUHistogram) {
    CFrame in;
    MakePattern(in, 37, 29, PF_BGRA8, 4);
    TextureParams src = Upload(in);
    for (int buckets : {256, 64}) {
        // The target is one row with a texel for each bucket, in float storage because the counts
        // go beyond the 0 to 1 range of a byte format.
        TextureParams histogram = Blank(buckets, 1, PF_BGRA32F);
        // A bit mask of GL channels: 1 is red, 4 is blue, 7 the three colours and 15 all four.
        // Channels left out of the mask must come back as zero.
        for (unsigned plane : {1u, 4u, 7u, 15u}) {
            SCOPED_TRACE(testing::Message() << buckets << " buckets, planes " << plane);
            ASSERT_TRUE(CHistogram(&helper).ProcessGPU(src, histogram, plane, buckets));
            CFrame got;
            Download(histogram, got);
            for (int p = 0; p < 4; ++p) {
                const bool counted = plane & (1u << p);
                const std::vector<uint32_t> want = CpuHistogram(in, p, buckets);
                const int place[4] = {2, 1, 0, 3};
                // Exact comparison is right here: the picture has 37 * 29 = 1073 pixels, and a
                // float holds whole numbers of that size without rounding.
                for (int j = 0; j < buckets; ++j)
                    ASSERT_EQ(Get(got, j, 0, place[p]), counted ? float(want[j]) : 0.0f) << "plane " << p << " bucket " << j;
            }
        }
        Free(histogram);
    }
    GLboolean blend = GL_TRUE;
    glGetBooleanv(GL_BLEND, &blend);
    EXPECT_FALSE(blend);
    // Each CHistogram above is a temporary that ends with its statement, so no GL buffer may be
    // left by now.
    EXPECT_EQ(TestHost::GLVideoHost::LiveBuffers(), 0);
    Free(src);
}

TEST_F(GPUOperationsTest, HistogramRefusesAMisshapenTarget) {
    TextureParams src = Blank(4, 4, PF_BGRA8), wide = Blank(65, 1, PF_BGRA32F), tall = Blank(64, 2, PF_BGRA32F);
    // The target has to be exactly as wide as the bucket count and one row high: 65 columns for 64
    // buckets are refused, and so are two rows.
    EXPECT_FALSE(CHistogram(&helper).ProcessGPU(src, wide, 15, 64));
    EXPECT_FALSE(CHistogram(&helper).ProcessGPU(src, tall, 15, 64));
    EXPECT_FALSE(CHistogram(&helper).ProcessGPU(src, wide, 15, 300));
    Free(src);
    Free(wide);
    Free(tall);
}

TEST_F(GPUOperationsTest, HistogramByQueriesMatchesACPUHistogram) {
    CFrame in;
    MakePattern(in, 19, 13, PF_BGRA8, 6);
    TextureParams src = Upload(in);
    for (int count : {16, 256}) {
        // Filled with 7 beforehand so that untouched planes can be told from planes counted as
        // zero. The mask 5 asks for red and blue, so green and alpha must still read 7 afterwards.
        std::vector<CHistogram::Bucket> buckets(count, CHistogram::Bucket{{7, 7, 7, 7}});
        ASSERT_TRUE(CHistogram(&helper).ProcessCPU(src, buckets.data(), 5, count));
        for (int p = 0; p < 4; ++p) {
            const std::vector<uint32_t> want = CpuHistogram(in, p, count);
            for (int j = 0; j < count; ++j)
                ASSERT_EQ(buckets[j].count[p], (p == 0 || p == 2) ? want[j] : 7u) << count << " plane " << p << " bucket " << j;
        }
    }
    // Left without values, because each call below has to be refused. Bucket counts run from 1 to
    // 256, so 0 and 257 lie just outside, and a null array is refused even for a valid count.
    CHistogram::Bucket one[1];
    EXPECT_FALSE(CHistogram(&helper).ProcessCPU(src, nullptr, 1, 1));
    EXPECT_FALSE(CHistogram(&helper).ProcessCPU(src, one, 1, 0));
    EXPECT_FALSE(CHistogram(&helper).ProcessCPU(src, one, 1, 257));
    Free(src);
}

}  // namespace
