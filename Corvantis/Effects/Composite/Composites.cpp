/*
 * Turns an XML text compiled into the library into the parameters a composite filter is built
 * from, and holds the preset tables those filters answer from. The TXmlComposite constructor calls
 * LoadCompositeDocument once with the class's own document; after that, presets are plain look-ups
 * in constant arrays. Row i of a name table and row i of its data table are the same preset, so
 * both must be reordered together. A data row is indexed by parameter number and copied out as raw
 * 8-byte values, so its column order has to follow the document's parameters.
 */
#include "Composites.h"

#include "Effect.h"
#include "EffectFactory.h"
#include "XmlValues.h"

#include <tinyxml.h>

COverlayParams LoadCompositeDocument(const char* text) {
    COverlayParams params;
    TiXmlDocument doc;
    XmlValues::Parse(doc, text);
    params.LoadXML(&doc, nullptr);
    // Runs after LoadXML because the effects to create come from the parameters just read.
    params.CreateEffects(&g_EffectFactory);
    return params;
}

using EffectTable::Float;
using EffectTable::PointXY;

// --- "Quick Pixelator": Color, Range, Shrink, Block Size, Blur, the four
// corners, Curve, Feather, Invert; groups at 0, 6, 7 and 15 ---------------------

const char* const CQuickPixelator::s_szPresetNames[9] = {
    "Block Skin",        "Blocky Center",         "Blocky Vignette",    "Cover the Table",  "Obscure Left Side",
    "Obscure License Plate", "Obscure Right Side", "Reset to None", "Wall Art Be Gone",
};

// Lays the arguments out in parameter order, with 0 in the group slots. Colour and invert stay
// plain integers while the other settings are packed as floats, since the reader gets only raw
// bits. The corners run row by row, not around the outline: for "Block Skin" (0,0), (1,0), (0,1),
// (1,1) land in slots 8 to 11.
#define QUICK(colour, range, shrink, block, blur, x0, y0, x1, y1, x2, y2, x3, y3, curve, feather, invert)        \
    {0,                 colour,            Float(range),      Float(shrink),      Float(block), Float(blur), 0, 0, \
     PointXY(x0, y0),   PointXY(x1, y1),   PointXY(x2, y2),   PointXY(x3, y3),    Float(curve), Float(feather),     \
     invert,            0}

const uint64_t CQuickPixelator::s_llPresetData[9][16] = {
    QUICK(0x00809DD1, 0.25f, 0, 0.25f, 0, 0, 0, 1, 0, 0, 1, 1, 1, 0, 0, 0),
    QUICK(0x00000000, 1, 0, 0.75f, 0, 0.1f, 0.1f, 0.9f, 0.1f, 0.1f, 0.9f, 0.9f, 0.9f, 1, 0.5f, 0),
    QUICK(0x00000000, 1, 0, 1, 0, 0.1f, 0.1f, 0.9f, 0.1f, 0.1f, 0.9f, 0.9f, 0.9f, 1, 0.5f, 1),
    QUICK(0x00898989, 1, 0, 0.3f, 0, 0, 0.7f, 1, 0.7f, 0, 1, 1, 1, 0, 0.18f, 0),
    QUICK(0x003E3E88, 1, 0, 0.63f, 0, 0, 0, 0.35f, 0, 0, 1, 0.35f, 1, 0, 0, 0),
    QUICK(0x00000000, 1, 0, 0.01f, 0, 0.396881f, 0.594437f, 0.550003f, 0.555557f, 0.409378f, 0.724075f, 0.565628f,
          0.683334f, 0, 0.05f, 0),
    QUICK(0x003E3E88, 1, 0, 0.63f, 0, 0.65f, 0, 1, 0, 0.65f, 1, 1, 1, 0, 0, 0),
    QUICK(0x00FFFFFF, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 1, 0, 0, 0),
    QUICK(0x00000000, 1, 0, 0.17f, 0, 0.275f, 0.033333f, 0.452083f, 0.116667f, 0.273958f, 0.701852f, 0.451042f,
          0.67963f, 0, 0.05f, 0),
};

// --- "Detail by Chroma": Color, Range, Invert, Show Mask, Strength, Definition ---

const char* const CDetailByChroma::s_szPresetNames[11] = {
    "Avoid Skin",    "Better Blue Contrast", "Better Contrast", "Crisp Reds",     "Crispy Greens", "Detail Greens",
    "Detail Skin",   "Gritty Skin",          "Pump Up Blues",   "Pump Up Greens", "Reset to None",
};

// There are no group slots here, so an argument's position is its parameter index. The two
// switches are raw integers and sit between range and strength.
#define CHROMA(colour, range, invert, show, strength, definition) \
    {colour, Float(range), invert, show, Float(strength), Float(definition)}

// The last row resets by zero strength and definition; its colour and range keep ordinary values.
const uint64_t CDetailByChroma::s_llPresetData[11][6] = {
    CHROMA(0x00606898, 0.41f, 1, 0, 0.4f, 0.25f), CHROMA(0x007C663C, 0.46f, 0, 0, 0.3f, 1.0f),
    CHROMA(0x004F558A, 0.83f, 0, 0, 0.19f, 1.0f), CHROMA(0x004943D0, 0.58f, 0, 0, 0.14f, 1.0f),
    CHROMA(0x00488174, 0.46f, 0, 0, 0.25f, 1.0f), CHROMA(0x00149089, 0.58f, 0, 0, 0.5f, 0.0f),
    CHROMA(0x007B94C4, 0.45f, 0, 0, 0.5f, 0.0f),  CHROMA(0x0083A9D9, 0.4f, 0, 0, 1.0f, 0.31f),
    CHROMA(0x00AA8167, 0.49f, 0, 0, 0.5f, 0.75f), CHROMA(0x00149089, 0.58f, 0, 0, 0.5f, 0.5f),
    CHROMA(0x005C6B9C, 0.5f, 0, 0, 0.0f, 0.0f),
};

// --- "Detail by Luma": Strength, Halo, Threshold (highlights), Strength, Halo,
// Threshold, Cleanup (shadows), Show Mask; groups at 0, 4, 5 and 10 -------------

const char* const CDetailByLuma::s_szPresetNames[11] = {
    "Clean Mids",     "Crisp the Highs", "Crisp the Lows", "Crispen",           "Define Clouds",  "Define Darks",
    "Fat Crossover",  "Reset to None",   "Silky Lows",     "Smooth Definition", "Strong Shadows",
};

// The zeros fill the group slots 0, 4, 5 and 10, so cleanup lands at index 9 and show at 11.
#define LUMA(s0, h0, t0, s1, h1, t1, cleanup, show)                                                             \
    {0, Float(s0), Float(h0), Float(t0), 0, 0, Float(s1), Float(h1), Float(t1), Float(cleanup), 0, show}

// "Reset to None" zeroes both strengths but leaves the thresholds at 0.45 and 0.25.
const uint64_t CDetailByLuma::s_llPresetData[11][12] = {
    LUMA(0.75f, 0, 0.45f, 0.75f, 0, 0.2f, 0.1f, 0),  LUMA(0.5f, 0.25f, 0.5f, 0, 0, 0.25f, 0, 0),
    LUMA(0, 0, 0, 0.5f, 0, 0.3f, 0, 0),              LUMA(0.75f, 0, 0.35f, 0.5f, 0, 0.25f, 0, 0),
    LUMA(0.8f, 0.1f, 0.45f, 0, 0, 0.25f, 0, 0),      LUMA(0, 0, 0.45f, 0.75f, 0, 0.25f, 0.1f, 0),
    LUMA(0.32f, 0, 1, 0.46f, 0, 1, 0.25f, 0),        LUMA(0, 0, 0.45f, 0, 0, 0.25f, 0, 0),
    LUMA(0, 0, 0, 1, 0, 0.3f, 0.25f, 0),             LUMA(0, 0, 0, 0.75f, 0, 1, 0.15f, 0),
    LUMA(0, 0, 0, 0.5f, 0.5f, 0.25f, 0, 0),
};
