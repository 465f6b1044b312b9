// Every effect of the catalogue, rendered with its defaults into the frame it
// reads from, gives the same picture as rendered into a separate frame. The
// list of effects comes from the catalogue itself, so each effect is covered
// as soon as it joins.
#include "Corvantis.h"
#include "EffectTestSupport.h"
#include "VideoHostImpl.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct CatalogueEntry {
    unsigned number;
    std::string name;
};

void PrintTo(const CatalogueEntry& e, std::ostream* os) { *os << e.number << " \"" << e.name << "\""; }

// Numbers the catalogue answers with an effect (it answers null above its last).
std::vector<CatalogueEntry> CatalogueEntries() {
    std::vector<CatalogueEntry> entries;
    CCorvantis* library = new CCorvantis;
    for (unsigned n = 0; n < 256; ++n) {
        IVideoEffect* effect = library->CreateEffect(n);
        if (!effect) continue;
        entries.push_back({n, effect->GetName() ? effect->GetName() : ""});
        effect->Release();
    }
    library->Release();
    return entries;
}

std::string EntryName(const ::testing::TestParamInfo<CatalogueEntry>& info) {
    std::string name = "Effect" + std::to_string(info.param.number) + "_";
    for (char c : info.param.name.substr(0, 24)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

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

// The picture's bytes, row by row in picture order.
std::vector<uint8_t> Picture(TestHost::TestFrame& f) {
    std::vector<uint8_t> bytes;
    const size_t row = static_cast<size_t>(f.Width()) * TestHost::BytesPerPixel(f.Format());
    for (int y = 0; y < f.Height(); ++y) bytes.insert(bytes.end(), f.At(0, y), f.At(0, y) + row);
    return bytes;
}

void CopyPicture(TestHost::TestFrame& from, TestHost::TestFrame& to) {
    const size_t row = static_cast<size_t>(from.Width()) * TestHost::BytesPerPixel(from.Format());
    for (int y = 0; y < from.Height(); ++y) std::memcpy(to.At(0, y), from.At(0, y), row);
}

// A new effect of the catalogue with the host loaded with its defaults.
IVideoEffect* NewEffect(unsigned number, TestHost::VideoHost& host) {
    CCorvantis* library = new CCorvantis;
    IVideoEffect* effect = library->CreateEffect(number);
    library->Release();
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

INSTANTIATE_TEST_SUITE_P(Catalogue, CatalogueInPlace, ::testing::ValuesIn(CatalogueEntries()), EntryName);

TEST(CatalogueInPlaceList, TheCatalogueHasEffects) { EXPECT_GE(CatalogueEntries().size(), 3u); }

}  // namespace
