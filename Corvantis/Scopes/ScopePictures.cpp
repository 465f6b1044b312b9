/*
 * Embeds the picture files in the library's read-only data and describes where their pixels and
 * plot areas lie. Each accessor makes its description once, on the first call, and returns a
 * reference that stays valid. The icons are plain pointers with separate sizes, as they have no
 * header to skip.
 */
#include "ScopePictures.h"

#include "ScopeArtStamp.h"  // generated beside the pictures; changes with them

// Each file becomes a read-only symbol of the library, with an end label.
#define TR_EMBED(name, file)                                                                                 \
    asm(".section .rodata\n.balign 16\n.global " #name "\n.hidden " #name "\n.type " #name ", @object\n" #name \
        ":\n.incbin \"" TR_SCOPE_ART_DIR "/" file "\"\n.global " #name "_end\n.hidden " #name "_end\n" #name   \
        "_end:\n.byte 0\n.previous\n")

TR_EMBED(HistogramImage, "HistogramImage.bin");
TR_EMBED(VectorScopeImage, "VectorScopeImage.bin");
TR_EMBED(WaveformImage, "WaveformImage.bin");
TR_EMBED(WhiteWarningIcon, "WhiteWarningIcon.bin");
TR_EMBED(BlackWarningIcon, "BlackWarningIcon.bin");

static_assert(TR_SCOPE_ART_STAMP != 0, "the pictures' checksum");

namespace ScopePictures {

const Background& Histogram() {
    // Rows are padded here: 771 pixels take 3084 of the 3312 bytes, so step by stride, not by
    // width.
    static const Background b{HistogramImage, 771, 669, 3312, 32, 0, 0, 771, 640};
    return b;
}

const Background& VectorScope() {
    // The square plot is centred across the picture: (800 - 596) / 2 = 102.
    static const Background b{VectorScopeImage, 800, 596, 3200, 16, 102, 0, 596, 596};
    return b;
}

const Background& Waveform() {
    static const Background b{WaveformImage, 828, 726, 3312, 32, 40, 50, 788, 580};
    return b;
}

}  // namespace ScopePictures

const uint8_t* const pWhiteWarningIconData = WhiteWarningIcon;
const uint8_t* const pBlackWarningIconData = BlackWarningIcon;
const int nWhiteWarningIconWidth = 284;
const int nWhiteWarningIconHeight = 284;
const int nWhiteWarningIconByteSpan = 1136;
const int nBlackWarningIconWidth = 284;
const int nBlackWarningIconHeight = 284;
const int nBlackWarningIconByteSpan = 1136;
