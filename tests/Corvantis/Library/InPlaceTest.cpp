// Every effect of the catalogue, rendered with its defaults into the frame it
// reads from, gives the same picture as rendered into a separate frame. The
// list of effects comes from the catalogue itself, so each effect is covered
// as soon as it joins.
#include "CatalogueEntries.h"
#include "EffectTestSupport.h"
#include "VideoHostImpl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using CatalogueEntry = catalogue::Entry;
using catalogue::Entries;
using catalogue::Picture;

struct Layout {
    PixelFormat format;
    bool negativeStride;
    const char* text;
};

const Layout kLayouts[] = {
    {PF_BGRA8, false, "BGRA 8-bit"},       {PF_ARGB8, false, "ARGB 8-bit"},
    {PF_BGRA32F, false, "BGRA float"},     {PF_ARGB32F, false, "ARGB float"},
    {PF_BGRA8, true, "BGRA 8-bit bottom-up"}, {PF_ARGB32F, true, "ARGB float bottom-up"},
};

void CopyPicture(TestHost::TestFrame& from, TestHost::TestFrame& to) {
    const size_t row = static_cast<size_t>(from.Width()) * TestHost::BytesPerPixel(from.Format());
    for (int y = 0; y < from.Height(); ++y) std::memcpy(to.At(0, y), from.At(0, y), row);
}

// A new effect of the catalogue with the host loaded with its defaults.
IVideoEffect* NewEffect(unsigned number, TestHost::VideoHost& host) {
    IVideoEffect* effect = catalogue::NewEffect(number);
    if (effect) host.LoadDefaults(effect);
    return effect;
}

class CatalogueInPlace : public ::testing::TestWithParam<CatalogueEntry> {};

TEST_P(CatalogueInPlace, RenderingInPlaceEqualsRenderingIntoAnotherFrame) {
    const CatalogueEntry& entry = GetParam();
    const int w = 23, h = 17;
    std::vector<std::string> unrendered;
    int rendered = 0;
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.text);
        TestHost::TestFrame src(w, h, layout.format, true, layout.negativeStride);
        TestHost::TestFrame out(w, h, layout.format, true, layout.negativeStride);
        TestHost::TestFrame same(w, h, layout.format, true, layout.negativeStride);
        efftest::FillPattern(src, 7);
        CopyPicture(src, out);  // effects that leave pixels alone leave the same ones in both
        CopyPicture(src, same);

        // A fresh effect per render, so that no state carries over.
        TestHost::VideoHost hostA, hostB;
        IVideoEffect* a = NewEffect(entry.number, hostA);
        IVideoEffect* b = NewEffect(entry.number, hostB);
        ASSERT_TRUE(a && b);
        RenderInfo infoA = efftest::ProgressiveInfo(), infoB = efftest::ProgressiveInfo();
        const bool separate = a->Render(&hostA, src.Ptr(), nullptr, out.Ptr(), &infoA);
        FrameParams alias = same.Params();
        const bool inPlace = b->Render(&hostB, same.Ptr(), nullptr, &alias, &infoB);
        a->Release();
        b->Release();

        if (!separate) {
            EXPECT_FALSE(inPlace) << "renders in place but not into another frame";
            unrendered.push_back(layout.text);
            continue;
        }
        ++rendered;
        ASSERT_TRUE(inPlace) << "renders into another frame but not in place";
        const std::vector<uint8_t> want = Picture(out), got = Picture(same);
        size_t first = 0;
        while (first < want.size() && want[first] == got[first]) ++first;
        const size_t rowBytes = static_cast<size_t>(w) * TestHost::BytesPerPixel(layout.format);
        EXPECT_EQ(first, want.size()) << "first difference at pixel ("
                                      << (first % rowBytes) / TestHost::BytesPerPixel(layout.format) << ", "
                                      << first / rowBytes << ")";
    }
    std::string list;
    for (const std::string& u : unrendered) list += (list.empty() ? "" : ", ") + u;
    if (!unrendered.empty()) RecordProperty("unrendered", list);
    if (rendered == 0)
        GTEST_SKIP() << "effect " << entry.number << " \"" << entry.name << "\" cannot render a synthetic " << w
                     << "x" << h << " frame on the CPU (" << list << ")";
    if (!unrendered.empty())
        std::printf("effect %u \"%s\" does not render: %s\n", entry.number, entry.name.c_str(), list.c_str());
}

INSTANTIATE_TEST_SUITE_P(Catalogue, CatalogueInPlace, ::testing::ValuesIn(Entries()), catalogue::TestName);

// Numbers 0 to 30, two of them retired (the placeholder, capability bits 0):
// 29 effects.
TEST(CatalogueInPlaceList, TheCatalogueHasEffects) {
    const std::vector<CatalogueEntry> entries = Entries();
    ASSERT_EQ(entries.size(), 31u);
    int effects = 0;
    for (unsigned n = 0; n < entries.size(); ++n) {
        EXPECT_EQ(entries[n].number, n);
        IVideoEffect* effect = catalogue::NewEffect(n);
        if (effect->GetCaps() != 0) ++effects;
        effect->Release();
    }
    EXPECT_EQ(effects, 29);
}

}  // namespace
