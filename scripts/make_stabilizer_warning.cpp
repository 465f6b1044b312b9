// Draws the stabiliser's warning picture: 1920 x 1080 RGBA, transparent but
// for an orange band over rows 504 to 632 holding two centred lines of white
// text. Writes the PNG to the path given (libpng, sRGB chunk).
// Build and run through scripts/make_stabilizer_warning.sh.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Builds an RGBA picture in memory and saves it as a PNG. The band is filled first, then FreeType
// renders each line glyph by glyph and Draw blends the coverage over the band, so the fill has to
// come before the text. The font and the output path come from the command line, and the exit code
// tells a usage error (2) from a failure to load or write (1).
constexpr int W = 1920, H = 1080, kBandTop = 504, kBandBottom = 632;
constexpr unsigned char kBand[4] = {242, 101, 34, 191};

// Starts as transparent black. At does no bounds check, so callers must keep x and y inside the
// picture.
struct Picture {
    std::vector<unsigned char> rgba = std::vector<unsigned char>(size_t(W) * H * 4, 0);
    unsigned char* At(int x, int y) { return &rgba[(size_t(y) * W + x) * 4]; }
};

int TextWidth(FT_Face face, const std::string& text) {
    int w = 0;
    for (char ch : text) {
        // FreeType returns nonzero on failure. A glyph that won't load adds no width, just as Draw
        // skips it without moving the pen.
        if (FT_Load_Char(face, static_cast<unsigned char>(ch), FT_LOAD_DEFAULT)) continue;
        // Advances are in 1/64 pixel: 640 becomes 10.
        w += int(face->glyph->advance.x >> 6);
    }
    return w;
}

// White text, centred, baseline at y; coverage mixes white into the band.
void Draw(Picture& p, FT_Face face, const std::string& text, int baseline) {
    // A text 700 pixels wide starts at (1920 - 700) / 2 = 610.
    int pen = (W - TextWidth(face, text)) / 2;
    for (char ch : text) {
        if (FT_Load_Char(face, static_cast<unsigned char>(ch), FT_LOAD_RENDER)) continue;
        const FT_GlyphSlot g = face->glyph;
        for (unsigned r = 0; r < g->bitmap.rows; ++r)
            for (unsigned c = 0; c < g->bitmap.width; ++c) {
                const int x = pen + g->bitmap_left + int(c), y = baseline - g->bitmap_top + int(r);
                // Clips to the band, whose bottom row 632 is included, as in the fill.
                if (x < 0 || x >= W || y < kBandTop || y > kBandBottom) continue;
                const int a = g->bitmap.buffer[r * g->bitmap.pitch + c];
                unsigned char* px = p.At(x, y);
                // Coverage 128 over red 242 gives 242 + 13 * 128 / 255 = 248.
                for (int k = 0; k < 3; ++k) px[k] = static_cast<unsigned char>(px[k] + (255 - px[k]) * a / 255);
                // Opacity rises with coverage as well: 191 becomes 223 at 128 and 255 at full
                // coverage.
                px[3] = static_cast<unsigned char>(px[3] + (255 - px[3]) * a / 255);
            }
        pen += int(g->advance.x >> 6);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s font.ttf out.png\n", argv[0]);
        return 2;
    }
    Picture p;
    for (int y = kBandTop; y <= kBandBottom; ++y)
        for (int x = 0; x < W; ++x) std::copy(kBand, kBand + 4, p.At(x, y));

    FT_Library lib;
    FT_Face face;
    // The face is opened only if the library started.
    if (FT_Init_FreeType(&lib) || FT_New_Face(lib, argv[1], 0, &face)) {
        std::fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    // A width of 0 means the same as the height.
    FT_Set_Pixel_Sizes(face, 0, 54);
    Draw(p, face, "Analysis Required", kBandTop + 62);
    FT_Set_Pixel_Sizes(face, 0, 30);
    Draw(p, face, "Open Stabilizer Setup and click the Analyze button", kBandTop + 108);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = W;
    image.height = H;
    image.format = PNG_FORMAT_RGBA;
    // A row stride of 0 lets libpng work it out from the width; a zero result means failure, with
    // the reason in image.message.
    if (!png_image_write_to_file(&image, argv[2], 0, p.rgba.data(), 0, nullptr)) {
        std::fprintf(stderr, "cannot write %s: %s\n", argv[2], image.message);
        return 1;
    }
    return 0;
}
