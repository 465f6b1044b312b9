// The overlay engine's data layer: data blocks and their owners, mapped
// parameter reads, the item preset reader and the document reader.
#include "EffectCase.h"
#include "FakeLinkedEffects.h"
#include "OverlayItemEffects.h"
#include "OverlayParams.h"
#include "PresetSerializer.h"
#include "VideoHostImpl.h"
#include "XmlValues.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cmath>
#include <cstring>
#include <string>

using overlaytest::CFakeBrighten;
using overlaytest::CFakeFactory;

namespace {

// The first element of a parsed text.
struct Xml {
    explicit Xml(const std::string& text) { doc.Parse(text.c_str()); }
    // The result points into doc and is valid only as long as this object. It is null when the
    // text holds no element.
    const TiXmlElement* Root() const { return doc.FirstChildElement(); }
    TiXmlDocument doc;
};

// Owns the one reference a new mapping starts with. Releasing it in the destructor also frees the
// blocks that are left, which the tests on ownership rely on.
struct Store {
    Store() : mapping(new CParameterMapping) {}
    ~Store() { mapping->Release(); }
    // The pointer is borrowed: the cast adds no reference, so callers must not release it.
    IEffectData* Data() { return static_cast<IEffectData*>(mapping); }
    CParameterMapping* mapping;
};

// The structure is zeroed before its fields are set, so tests can compare the whole 64-bit raw
// value without leftover bits.
EffectParam Param(ParamType type, uint64_t raw) {
    EffectParam p;
    std::memset(&p, 0, sizeof(p));
    p.type = type;
    p.value.raw = raw;
    return p;
}

// Starting from a raw value of 0 keeps the bytes beyond the float at zero.
EffectParam SliderValue(float f) {
    EffectParam p = Param(PT_Slider, 0);
    p.value.f = f;
    return p;
}

// --- data blocks ------------------------------------------------------------------

TEST(EffectData, BlocksAreNumberedAndFreedOnce) {
    // A freed block keeps its number as an empty slot. That is why freeing it twice succeeds,
    // while a number that was never given out is refused.
    Store s;
    const int a = s.Data()->Allocate(8, nullptr);
    const int b = s.Data()->Allocate(3, nullptr);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(s.Data()->GetSize(b), 3);
    EXPECT_EQ(s.Data()->GetKind(a), EDK_Bytes);
    const uint8_t zero[8] = {};
    EXPECT_EQ(std::memcmp(s.Data()->GetData(a), zero, 8), 0) << "blocks arrive zero-filled";
    EXPECT_TRUE(s.Data()->Free(a));
    EXPECT_TRUE(s.Data()->Free(a)) << "freeing a freed block is not an error";
    EXPECT_EQ(s.Data()->GetData(a), nullptr);
    EXPECT_EQ(s.Data()->GetKind(a), EDK_None);
    EXPECT_EQ(s.Data()->Allocate(1, nullptr), 2) << "indices are never reused";
    // Blocks 0 to 2 exist by now, so 3 is the first number past the end.
    for (int bad : {-1, 3, 1 << 30}) {
        EXPECT_EQ(s.Data()->GetData(bad), nullptr);
        EXPECT_EQ(s.Data()->GetSize(bad), 0);
        EXPECT_FALSE(s.Data()->Free(bad));
        EXPECT_FALSE(s.Data()->ReSize(bad, 4));
    }
}

TEST(EffectData, ReSizeKeepsContentsAndRefusesOwnedBlocks) {
    Store s;
    const int text = s.Data()->Allocate(4, nullptr);
    // Four bytes include the terminator, so the text can be read as a string after the block has
    // grown.
    std::memcpy(s.Data()->GetData(text), "abc", 4);
    ASSERT_TRUE(s.Data()->ReSize(text, 10));
    EXPECT_STREQ(static_cast<char*>(s.Data()->GetData(text)), "abc");
    EXPECT_EQ(s.Data()->GetSize(text), 10);
    // The test drops its own reference right after Allocate. The block still needs its allocator
    // when it is freed, so the store has to hold a reference of its own.
    auto* allocator = new CEffectLinkAllocator;
    const int link = s.Data()->Allocate(kEffectLinkBlockSize, allocator);
    allocator->Release();
    EXPECT_EQ(s.Data()->GetKind(link), EDK_Link);
    EXPECT_FALSE(s.Data()->ReSize(link, 10));
    EXPECT_FALSE(s.Data()->ReSize(text, -1));
}

TEST(EffectData, LinkAndListBlocksReleaseWhatTheyOwn) {
    // The counter is shared by all tests in the program, so changes are measured from its present
    // value and not from zero.
    const int live = CFakeBrighten::s_nLive;
    {
        Store s;
        auto* linkAllocator = new CEffectLinkAllocator;
        const int link = s.Data()->Allocate(kEffectLinkBlockSize, linkAllocator);
        linkAllocator->Release();
        auto* l = static_cast<EffectLink*>(s.Data()->GetData(link));
        // The block takes over the single reference of each new object; the test never releases
        // them itself.
        l->pEffect = new CFakeBrighten;
        l->pMapping = new CParameterMapping;

        auto* listAllocator = new CEffectListAllocator;
        const int list = s.Data()->Allocate(kEffectListBlockSize, listAllocator);
        listAllocator->Release();
        auto* v = static_cast<EffectLinkList*>(s.Data()->GetData(list));
        // Zeroed so that the entry's mapping pointer is null and there is nothing but the effect
        // to release.
        EffectLink entry;
        std::memset(&entry, 0, sizeof(entry));
        entry.pEffect = new CFakeBrighten;
        v->add(entry);
        // Both entries now hold the same effect with one reference between them. The next line
        // gives the second entry an effect of its own; otherwise the list would release the first
        // one twice.
        v->add(entry);
        (*v)[1].pEffect = new CFakeBrighten;
        // One effect in the link and two in the list. Freeing the link block takes away one at
        // once, the other two go with the store.
        EXPECT_EQ(CFakeBrighten::s_nLive, live + 3);
        EXPECT_TRUE(s.Data()->Free(link));
        EXPECT_EQ(CFakeBrighten::s_nLive, live + 2);
    }
    EXPECT_EQ(CFakeBrighten::s_nLive, live) << "the store's destruction frees the list's effects";
}

// A text read where a list is expected, and the reverse, are refused.
TEST(EffectData, TypedReadsCheckTypeAndKind) {
    Store s;
    const int text = s.Data()->Allocate(4, nullptr);
    std::memcpy(s.Data()->GetData(text), "abc", 4);
    auto* listAllocator = new CEffectListAllocator;
    const int list = s.Data()->Allocate(kEffectListBlockSize, listAllocator);
    listAllocator->Release();
    // Only the type and the block number are set on top of NoBlock, so whether a read succeeds
    // depends on these two and on the kind of the block.
    auto at = [](ParamType type, int index) {
        EffectParam p = NoBlock(type);
        p.value.block.index = index;
        return p;
    };
    EXPECT_STREQ(EffectDataText(s.Data(), at(PT_Text2, text)), "abc");
    EXPECT_NE(EffectDataList(s.Data(), at(PT_EffectList, list)), nullptr);
    EXPECT_EQ(EffectDataList(s.Data(), at(PT_EffectList, text)), nullptr) << "bytes are not a list";
    EXPECT_EQ(EffectDataLink(s.Data(), at(PT_EffectLink, text)), nullptr) << "bytes are not a link";
    EXPECT_EQ(EffectDataLink(s.Data(), at(PT_EffectLink, list)), nullptr) << "a list is not a link";
    EXPECT_EQ(EffectDataText(s.Data(), at(PT_Text2, list)), nullptr) << "a list is not a text";
    EXPECT_EQ(EffectDataList(s.Data(), at(PT_Text2, list)), nullptr) << "the parameter's type counts too";
    EXPECT_EQ(EffectDataText(s.Data(), at(PT_Text2, -1)), nullptr);
    // A text that is not terminated inside its block is no text.
    std::memcpy(s.Data()->GetData(text), "abcd", 4);
    EXPECT_EQ(EffectDataText(s.Data(), at(PT_Text2, text)), nullptr);
}

TEST(ParamListData, FromEffectAndPreset) {
    CFakeBrighten* effect = new CFakeBrighten;
    ParamListData fromEffect(effect);
    EXPECT_EQ(fromEffect.values[0].type, PT_Slider);
    EXPECT_FLOAT_EQ(fromEffect.values[0].value.f, 0.25f);
    EXPECT_EQ(fromEffect.values[2].type, PT_List);
    // Adding 0 turns the field into a plain value, so gtest's reference binds to a copy and not to
    // the field itself. The same form is used wherever raw values are compared.
    EXPECT_EQ(fromEffect.values[3].value.raw + 0, 0u);
    effect->Release();
    // The cast picks the effect constructor, since a bare nullptr would fit the preset one too. No
    // effect gives all zeros.
    ParamListData none(static_cast<IVideoEffect*>(nullptr));
    EXPECT_EQ(none.values[0].value.raw + 0, 0u);

    CEffectPreset preset;
    // Values start at 1 so that a slot that was not filled would show as 0. Slot 79 is the last
    // one and holds 80.
    for (int i = 0; i < 90; ++i) {
        EffectParam p = Param(PT_Integer, static_cast<uint64_t>(i + 1));
        preset.AddParam(&p);
    }
    ParamListData fromPreset(&preset);
    EXPECT_EQ(fromPreset.values[79].value.raw + 0, 80u) << "the first 80 values, the rest ignored";
}

// --- mapped reads -----------------------------------------------------------------

class MappingTest : public ::testing::Test {
protected:
    // The source reads filter values from the host, and the mapping routes its own parameters
    // through the source. Routes are added by each test.
    void SetUp() override {
        source = new CParameterMappingSource;
        source->SetHost(&host);
        mapping = new CParameterMapping;
    }
    // The source holds a reference to host, which is a plain member. Releasing the source here
    // makes it let go before the fixture, and host with it, is destroyed.
    void TearDown() override {
        mapping->Release();
        source->Release();
    }
    // The output starts with a type and value that no test expects, so a result that was never
    // written cannot pass for a real one.
    EffectParam Read(unsigned index, ParamType type, bool* ok = nullptr) {
        EffectParam out = Param(PT_NoValue, 0xDEAD);
        const bool r = mapping->GetParam(index, &out, type);
        if (ok) *ok = r;
        return out;
    }
    TestHost::VideoHost host;
    CParameterMappingSource* source = nullptr;
    CParameterMapping* mapping = nullptr;
};

TEST_F(MappingTest, SliderRescale) {
    // A mapped slider reads min + v * (max - min): 0.5 * 0.565 = 0.2825, and 1 + 0.25 * (0 - 1) =
    // 0.75 for a range that runs backwards. When both ends are equal or only 0.000001 apart, the
    // value passes through unscaled.
    struct Case {
        float min, max, v, expected;
    } cases[] = {
        {0.0f, 0.565f, 0.5f, 0.2825f}, {1.0f, 0.0f, 0.25f, 0.75f}, {0.3f, 0.300001f, 0.4f, 0.4f},
        {0.0f, 0.0f, 0.7f, 0.7f},      {-1.0f, 1.0f, 0.5f, 0.0f},
    };
    for (const Case& c : cases) {
        // The stored 0.9 is not expected by any case, so falling back to it would show.
        EffectParam stored = SliderValue(0.9f);
        mapping->SetParam(3, &stored, false);
        // The same parameter is mapped again in every round, so a new route has to replace the old
        // one. The returned record is filled in afterwards.
        auto* m = mapping->SetMapping(3, source, 1, PT_Slider);
        m->range.min = c.min;
        m->range.max = c.max;
        host.SetSlider(1, c.v);
        bool ok;
        EXPECT_NEAR(Read(3, PT_Slider, &ok).value.f, c.expected, 1e-6) << c.min << " " << c.max;
        EXPECT_TRUE(ok);
    }
}

TEST_F(MappingTest, CheckBoxInvert) {
    EffectParam stored = Param(PT_Check, 0);
    mapping->SetParam(0, &stored, false);
    for (bool invert : {false, true})
        for (bool box : {false, true}) {
            mapping->SetMapping(0, source, 2, PT_Check)->invert = invert;
            host.SetCheck(2, box);
            // The result is true when exactly one of box and invert is. Only the low byte is
            // compared, as the flag's other bytes are not part of this check.
            EXPECT_EQ(Read(0, PT_Check).value.raw & 0xFF, (box != invert) ? 1u : 0u) << invert << box;
        }
}

TEST_F(MappingTest, ChoiceToPreset) {
    // The stored value is 1, so a choice with no preset is visible as 1. Choices 0 to 2 read the
    // presets 0, 1, 0, while -1, 10 and 12 fall outside the ten preset places and keep the stored
    // value.
    EffectParam stored = Param(PT_Check, 1);
    mapping->SetParam(5, &stored, false);
    auto* m = mapping->SetMapping(5, source, 0, PT_List);
    for (int i = 0; i < 3; ++i) m->presets[i] = Param(PT_Check, i == 1 ? 1 : 0);
    struct Case {
        int choice;
        uint64_t expected;
    } cases[] = {{0, 0}, {1, 1}, {2, 0}, {12, 1}, {-1, 1}, {10, 1}};
    for (const Case& c : cases) {
        host.SetChoice(0, c.choice);
        const EffectParam out = Read(5, PT_Check);
        EXPECT_EQ(out.value.raw + 0, c.expected) << c.choice;
        EXPECT_EQ(out.type, PT_Check) << "the stored type stays";
    }
}

// Two outcomes must be kept apart: a read that cannot be served returns false, while a read whose
// source has no host succeeds with the stored value.
TEST_F(MappingTest, RefusalsAndFallbacks) {
    EffectParam stored = SliderValue(0.4f);
    mapping->SetParam(1, &stored, false);
    mapping->SetMapping(1, source, 0, PT_Slider);
    host.SetSlider(0, 0.8f);
    bool ok;
    Read(1, PT_Check, &ok);
    EXPECT_FALSE(ok) << "a requested type other than the filter parameter's";
    EXPECT_FLOAT_EQ(Read(1, PT_Slider, &ok).value.f, 0.8f);

    mapping->SetMapping(2, source, 0, PT_Text2);
    Read(2, PT_Text2, &ok);
    EXPECT_FALSE(ok) << "block values are not mapped";

    source->SetHost(nullptr);
    EXPECT_FLOAT_EQ(Read(1, PT_Slider, &ok).value.f, 0.4f) << "no host: the stored value";
    EXPECT_TRUE(ok);

    // The store has 80 parameters, so 80 is the first index that mapping, reading and writing must
    // all refuse.
    EXPECT_EQ(mapping->SetMapping(80, source, 0, PT_Slider), nullptr);
    Read(80, PT_Slider, &ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(mapping->SetParam(80, &stored, false));
    EXPECT_FALSE(mapping->GetParam(0, nullptr, PT_Slider));
}

// Binding adds one reference and unbinding gives it back. This host is made with new, so the final
// Release ends its life; the source must be unbound by then.
TEST_F(MappingTest, SourceHoldsOneHostReference) {
    TestHost::VideoHost* other = new TestHost::VideoHost;
    source->SetHost(other);
    EXPECT_EQ(other->RefCount(), 2u);
    source->SetHost(nullptr);
    EXPECT_EQ(other->RefCount(), 1u);
    other->Release();
}

TEST_F(MappingTest, Interfaces) {
    void* out = nullptr;
    // A successful QueryInterface adds a reference, which is released through the interface it
    // returned. The pointer comes back as void, so it must be cast to exactly the interface that
    // was asked for.
    ASSERT_EQ(mapping->QueryInterface(IID_EffectData, &out), S_OK);
    EXPECT_EQ(out, static_cast<IEffectData*>(mapping));
    static_cast<IEffectData*>(out)->Release();
    ASSERT_EQ(mapping->QueryInterface(IID_VideoHost, &out), S_OK);
    static_cast<IVideoHost*>(out)->Release();
    // A refusal must also clear the output, which still holds the pointer from the query before.
    EXPECT_EQ(mapping->QueryInterface(IID_VideoHostGL, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // Back at 1, so the two queries and their releases balance.
    EXPECT_EQ(mapping->RefCount(), 1u);
    // The mapping is a host only for parameters: it has no frames and no name to give.
    EXPECT_EQ(mapping->GetFrame(nullptr, nullptr), nullptr);
    EXPECT_EQ(mapping->GetHostInfo().name, nullptr);
}

// --- item preset reader --------------------------------------------------------------

TEST(PresetSerializer, ValuesByType) {
    // One element for each type the reader knows. Every element takes a place in the preset, even
    // one that carries no value, because a value's position decides which parameter it sets.
    Store s;
    Xml x(R"(<Item keyframed="1">
        <parameter type="0" x="0.5"/>
        <parameter type="4" value="-1"/>
        <parameter type="7" value="abc"/>
        <parameter type="1" value="7"/>
        <parameter type="2" value="0.75"/>
        <parameter type="3" value="4278190335"/>
        <parameter type="13" value="-42"/>
        <parameter type="5"/>
        <parameter type="12" value="9"/>
        <parameter type="6"/>
    </Item>)");
    CEffectPreset preset;
    ASSERT_TRUE(CPresetSerializer::Get(x.Root(), &preset, s.Data()));
    ASSERT_EQ(preset.GetParamCount(), 10u);
    EXPECT_FLOAT_EQ(preset.GetParam(0)->value.pt[0], 0.5f);
    // A coordinate that is absent reads as 0 here, whereas a point in the document's parameter
    // list needs both to count.
    EXPECT_FLOAT_EQ(preset.GetParam(0)->value.pt[1], 0.0f);
    // Any number other than 0 is true for an item's check box, even -1. The document's parameter
    // list below accepts only values above 0.
    EXPECT_EQ(preset.GetParam(1)->value.raw + 0, 1u);
    const EffectParam text = *preset.GetParam(2);
    // The length excludes the terminator and the block includes it: "abc" has length 3 in a block
    // of 4 bytes.
    EXPECT_EQ(text.value.block.length, 3);
    EXPECT_EQ(s.Data()->GetSize(text.value.block.index), 4);
    EXPECT_EQ(std::memcmp(s.Data()->GetData(text.value.block.index), "abc", 4), 0);
    EXPECT_EQ(preset.GetParam(3)->value.i, 7);
    EXPECT_FLOAT_EQ(preset.GetParam(4)->value.f, 0.75f);
    // 4278190335 is above the signed 32-bit range, so colours must be read as unsigned.
    EXPECT_EQ(preset.GetParam(5)->value.color, 0xFF0000FFu);
    EXPECT_EQ(preset.GetParam(6)->value.i, -42);
    EXPECT_EQ(preset.GetParam(7)->value.raw + 0, 0u);
    // This type takes no value, so its "9" is ignored and only the place is kept.
    EXPECT_EQ(preset.GetParam(8)->value.raw + 0, 0u);
    EXPECT_STREQ(EffectDataText(s.Data(), *preset.GetParam(9)), "") << "a missing text is empty";
}

// A number that is not fully valid counts as 0, and the read still succeeds. 1e309 overflows a
// double, 1e39 fits a double but not a float, 99999999999 exceeds 32 bits, and "12abc" has text
// left over. -4294967295 would wrap to 1 if it were read as unsigned.
TEST(PresetSerializer, MalformedNumbersReadAsAbsent) {
    struct Case {
        const char* type;
        const char* value;
    } cases[] = {{"2", "nan"}, {"2", "1e309"}, {"2", "1e39"},  {"2", "0x10"}, {"2", "inf"},
                 {"1", "0x10"}, {"1", "99999999999"}, {"13", "12abc"}, {"3", "-4294967295"}, {"4", ""}};
    for (const Case& c : cases) {
        Xml x(std::string("<I><parameter type=\"") + c.type + "\" value=\"" + c.value + "\"/></I>");
        CEffectPreset preset;
        ASSERT_TRUE(CPresetSerializer::Get(x.Root(), &preset, nullptr)) << c.value;
        EXPECT_EQ(preset.GetParam(0)->value.raw + 0, 0u) << c.type << " " << c.value;
    }
}

// After an unknown type the positions of later values can no longer be trusted, so the read stops
// there and fails. The third element is never reached, which is why the count is 1.
TEST(PresetSerializer, UnknownTypeEndsTheRead) {
    for (const char* type : {"8", "10", "99", "-1", "abc", "99999999999"}) {
        Xml x(std::string("<I><parameter type=\"2\" value=\"0.5\"/><parameter type=\"") + type +
              "\"/><parameter type=\"2\"/></I>");
        CEffectPreset preset;
        EXPECT_FALSE(CPresetSerializer::Get(x.Root(), &preset, nullptr)) << type;
        EXPECT_EQ(preset.GetParamCount(), 1u) << "values before it stay";
    }
    CEffectPreset preset;
    Xml empty("<I/>");
    // An element without any values is a failure too, the same as a null element or a null preset.
    EXPECT_FALSE(CPresetSerializer::Get(empty.Root(), &preset, nullptr));
    EXPECT_EQ(preset.GetParamCount(), 0u);
    EXPECT_FALSE(CPresetSerializer::Get(nullptr, &preset, nullptr));
    EXPECT_FALSE(CPresetSerializer::Get(empty.Root(), nullptr, nullptr));
}

TEST(PresetSerializer, ListOfLinks) {
    Store s;
    // Any child element counts as a link, whatever its name. Attributes that are absent get
    // defaults: visible, an empty effect name and no preset values.
    Xml x(R"(<I><parameter type="11">
        <parameter LibraryName="Fake" EffectName="Brighten"><parameter type="2" value="0.5"/></parameter>
        <other LibraryName="L2" Visible="0"/>
    </parameter></I>)");
    CEffectPreset preset;
    ASSERT_TRUE(CPresetSerializer::Get(x.Root(), &preset, s.Data()));
    const EffectParam v = *preset.GetParam(0);
    EXPECT_EQ(v.value.block.length, kEffectListBlockSize);
    EffectLinkList* list = EffectDataList(s.Data(), v);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_STREQ((*list)[0].szLibraryName, "Fake");
    EXPECT_STREQ((*list)[0].szEffectName, "Brighten");
    EXPECT_EQ((*list)[0].nVisible, 1);
    EXPECT_EQ((*list)[0].nPresetCount, 1);
    EXPECT_FLOAT_EQ((*list)[0].presetValues[0].value.f, 0.5f);
    EXPECT_STREQ((*list)[1].szLibraryName, "L2");
    EXPECT_STREQ((*list)[1].szEffectName, "");
    EXPECT_EQ((*list)[1].nVisible, 0);
    EXPECT_EQ((*list)[1].nPresetCount, 0);
}

TEST(PresetSerializer, LinkPresetLimitAndNames) {
    // 82 values are the most a link holds. With 83 the preset is dropped as a whole and not
    // shortened, so a link never starts from half of its values. The 150-character name, on the
    // other hand, is cut to 99 plus its terminator.
    for (int count : {82, 83}) {
        std::string text = "<I><parameter type=\"9\"><parameter LibraryName=\"" + std::string(150, 'L') + "\">";
        for (int i = 0; i < count; ++i) text += "<parameter type=\"13\" value=\"" + std::to_string(i) + "\"/>";
        text += "</parameter></parameter></I>";
        Xml x(text);
        Store s;
        CEffectPreset preset;
        ASSERT_TRUE(CPresetSerializer::Get(x.Root(), &preset, s.Data()));
        const EffectLink* link = EffectDataLink(s.Data(), *preset.GetParam(0));
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->nPresetCount, count == 82 ? 82 : 0);
        EXPECT_EQ(std::strlen(link->szLibraryName), 99u);
        EXPECT_EQ(link->nVisible, 1);
    }
}

// Text, link and list need a block in a store. Without one the read still succeeds and the three
// values keep their places as absent blocks, with index -1 and length 0.
TEST(PresetSerializer, WithoutStoreBlocksStayAbsent) {
    Xml x(R"(<I><parameter type="7" value="abc"/><parameter type="9"><parameter/></parameter>
             <parameter type="11"/></I>)");
    CEffectPreset preset;
    ASSERT_TRUE(CPresetSerializer::Get(x.Root(), &preset, nullptr));
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(preset.GetParam(i)->value.block.index, -1);
        EXPECT_EQ(preset.GetParam(i)->value.block.length, 0);
    }
}

// --- document reader -----------------------------------------------------------------

// A document with one mask item whose source list links one "Brighten", and
// one overlay item.
std::string Document(const std::string& parameters, const std::string& extraMask = "") {
    // The mask item's eight values follow the order of the mask table tested at the end: list,
    // mask source, media file, invert, second list, mix, blending mode, show mask. The tests'
    // targets depend on these positions, so index 5 is the mix. The first argument fills the
    // parameter list, the second adds elements after the first mask item.
    return R"(<?xml version="1.0"?>
<OverlayFilter>
  <Meta>meta text</Meta>
  <EffectMasks>
    <EffectMask>
      <parameter type="11">
        <parameter LibraryName="Fake" EffectName="Brighten" Visible="1">
          <parameter type="2" value="0.5"/><parameter type="4" value="0"/><parameter type="1" value="1"/>
        </parameter>
        <parameter LibraryName="Fake" EffectName="Brighten"/>
      </parameter>
      <parameter type="1" value="0"/>
      <parameter type="7" value=""/>
      <parameter type="4" value="0"/>
      <parameter type="11"/>
      <parameter type="2" value="1.0"/>
      <parameter type="1" value="0"/>
      <parameter type="4" value="0"/>
    </EffectMask>)" +
           extraMask + R"(
  </EffectMasks>
  <Overlays>
    <Overlay><parameter type="7" value="pic.png"/></Overlay>
  </Overlays>
  <Parameters>)" + parameters +
           R"(</Parameters>
</OverlayFilter>)";
}

// The XML tree is gone when this returns, so the parameters must have copied all they need from
// it. The caller owns the result and deletes it, also when loading failed.
COverlayParams* Load(const std::string& text, IEffectFactory* factory, bool* ok = nullptr) {
    TiXmlDocument doc;
    doc.Parse(text.c_str());
    auto* p = new COverlayParams;
    const bool r = p->LoadXML(&doc, factory);
    if (ok) *ok = r;
    return p;
}

// The item stays owned by the parameters. The result is null if the item is of some other class.
CParameterMapping* MaskItem(const COverlayParams& p, size_t i) {
    return dynamic_cast<CParameterMapping*>(p.Masks()[i]);
}

// Parameter 0 is the item's source list. The list lives in a block of the item's own store, so the
// pointer is good only as long as the item and that block.
EffectLinkList* SourceList(const COverlayParams& p) {
    return EffectDataList(MaskItem(p, 0), MaskItem(p, 0)->StoredValue(0));
}

TEST(OverlayDocument, TextThatIsNotUtf8IsRefusedBeforeParsing) {
    struct Case {
        const char* text;
        bool utf8;
    } cases[] = {
        {"<a b=\"plain\"/>", true},
        {"<a b=\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"/>", true},  // 2, 3 and 4 bytes
        {"<a>\xF0\xF0\xF0\xF0</a>", false},                            // lead bytes only
        {"<a b=\"x\"/>\xF0\x9F\x98", false},                          // cut by the end
        {"<a>\xE2\x82</a>", false},                                  // cut by the next byte
        {"<a>\x80</a>", false},                                      // lone continuation
        {"<a>\xC0\xAF</a>", false},                                  // overlong
        {"<a>\xED\xA0\x80</a>", false},                              // surrogate
        {"<a>\xF4\x90\x80\x80</a>", false},                          // above U+10FFFF
        {"<a>\xFF</a>", false},
    };
    // The check and the parser must agree on every text, and a refused text must leave the
    // document without a single element.
    for (const Case& c : cases) {
        EXPECT_EQ(XmlValues::IsUtf8(c.text), c.utf8) << c.text;
        TiXmlDocument doc;
        EXPECT_EQ(XmlValues::Parse(doc, c.text), c.utf8) << c.text;
        EXPECT_EQ(doc.FirstChildElement() != nullptr, c.utf8) << c.text;
    }
    // A run of 4-byte lead bytes in a name ran TinyXML past the end of the text.
    std::string cut = "<?xml versi>\n<OverlayFilter>\n  <Meta>yp>" + std::string(120, '\xF0') + "\n";
    TiXmlDocument doc;
    EXPECT_FALSE(XmlValues::Parse(doc, cut.c_str()));
    EXPECT_FALSE(XmlValues::Parse(doc, nullptr));
}

// The root's name is compared with its case, so "overlayfilter" is as wrong as another name.
TEST(OverlayDocument, MissingRootLoadsNothing) {
    for (const char* text : {"", "<Other/>", "<overlayfilter/>", "not xml <"}) {
        // Starts as true so that only a real result from LoadXML can make it false.
        bool ok = true;
        COverlayParams* p = Load(text, nullptr, &ok);
        EXPECT_FALSE(ok) << text;
        EXPECT_EQ(p->ParamCount(), 0u);
        EXPECT_TRUE(p->Masks().empty());
        delete p;
    }
    COverlayParams p;
    EXPECT_FALSE(p.LoadXML(nullptr, nullptr));
}

TEST(OverlayDocument, ItemsAndTheirStores) {
    CFakeFactory factory;
    const int live = CFakeBrighten::s_nLive;
    // The added element carries an empty list, so it counts as an item but brings no effects. Both
    // effects expected below belong to the first item.
    COverlayParams* p = Load(Document("", "<Extra><parameter type=\"11\"/></Extra>"), &factory);
    EXPECT_STREQ(p->Meta().ConstData(), "meta text");
    ASSERT_EQ(p->Masks().size(), 2u) << "an element of any name after the first item is an item";
    ASSERT_EQ(p->Overlays().size(), 1u);
    // Overlay defaults: mode 3 ("Screen"), mix 1; its media text from the preset.
    auto* overlay = dynamic_cast<CParameterMapping*>(p->Overlays()[0]);
    // The text is stored in the overlay's own block store, so it is looked up through the same
    // item that holds the value.
    EXPECT_STREQ(EffectDataText(overlay, overlay->StoredValue(0)), "pic.png");
    EXPECT_EQ(overlay->StoredValue(2).value.i, 3);
    EXPECT_FLOAT_EQ(overlay->StoredValue(3).value.f, 1.0f);

    EffectLinkList* list = SourceList(*p);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(CFakeBrighten::s_nLive, live + 2);
    // Each link has a store of its own for its effect's parameters, separate from the store of the
    // item it belongs to.
    ASSERT_NE((*list)[0].pMapping, nullptr);
    // A link with a preset starts from it; one without from its effect's defaults.
    EXPECT_FLOAT_EQ((*list)[0].pMapping->StoredValue(0).value.f, 0.5f);
    EXPECT_EQ((*list)[0].pMapping->StoredValue(2).value.i, 1);
    EXPECT_FLOAT_EQ((*list)[1].pMapping->StoredValue(0).value.f, 0.25f);
    delete p;
    EXPECT_EQ(CFakeBrighten::s_nLive, live) << "the items' links release their effects";
}

TEST(OverlayDocument, EffectsMadeLaterKeepTheStores) {
    // Without a factory no effects are made, yet the links and their stores are.
    COverlayParams* p = Load(Document(""), nullptr);
    EffectLinkList* list = SourceList(*p);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ((*list)[0].pEffect, nullptr);
    // Remembered to show below that CreateEffects fills in the effect and leaves the store alone.
    // A new store would lose its preset values and any routes set on it.
    CParameterMapping* first = (*list)[0].pMapping;
    ASSERT_NE(first, nullptr);
    EXPECT_FLOAT_EQ(first->StoredValue(0).value.f, 0.5f) << "a preset store needs no effect";
    EXPECT_EQ((*list)[1].pMapping->StoredValue(0).value.raw + 0, 0u) << "no preset, no effect: all zero";
    CFakeFactory factory;
    p->CreateEffects(&factory);
    EXPECT_NE((*list)[0].pEffect, nullptr);
    EXPECT_EQ((*list)[0].pMapping, first);
    // One call for each of the two links. The second round must skip links that already have an
    // effect.
    EXPECT_EQ(factory.calls, 2);
    p->CreateEffects(&factory);
    EXPECT_EQ(factory.calls, 2) << "effects are made once";
    delete p;
}

TEST(OverlayDocument, ParameterAttributes) {
    COverlayParams* p = Load(Document(R"(
        <parameter name="A name that is much longer than thirty-nine characters" type="2" min="0" max="100"
                   value="0.3" xPos="5" yPos="6" width="7" height="8"/>
        <parameter name="Layout without width" type="4" value="2" xPos="5" yPos="6" height="8"/>
        <parameter name="No xPos" type="4" value="-1" width="7" height="8" visible="0"/>
        <parameter name="Choices" type="1" value="2" choices="None;Highlight Mask;Shadow Mask"/>
        <parameter name="Gaps" type="1" choices="a;;b;"/>
        <parameter name="Many" type="1" choices="0;1;2;3;4;5;6;7;8;9;10;11;A label longer than nineteen"/>
        <parameter name="Group" type="5" end="1"/>
        <parameter name="Point" type="0" x="0.25"/>
        <parameter name="Point2" type="0" x="0.25" y="0.75"/>
        <parameter name="Colour" type="3" value="4278190335"/>
        <parameter name="Text" type="7" value="not read"/>
        <parameter name="Bad numbers" type="2" min="nan" max="1e309" value="0x10" xPos="0x10" width="1" height="1"/>
    )"),
                             nullptr);
    ASSERT_EQ(p->ParamCount(), 12u);
    // The rectangle is filled with 11 to 14 beforehand, so a test can tell one that was written
    // from one that was left alone.
    auto get = [&](unsigned i) {
        EffectParamSetup s;
        std::memset(&s, 0, sizeof(s));
        s.x = 11;
        s.y = 12;
        s.w = 13;
        s.h = 14;
        EXPECT_TRUE(p->EnumParam(i, &s));
        return s;
    };
    EffectParamSetup s = get(0);
    // The name is cut to 39 characters.
    EXPECT_EQ(std::string(s.szName), std::string("A name that is much longer than thirty-nine characters").substr(0, 39));
    EXPECT_EQ(s.def.type, PT_Slider);
    EXPECT_FLOAT_EQ(s.fMin, 0);
    EXPECT_FLOAT_EQ(s.slider.fMax, 100);
    EXPECT_FLOAT_EQ(s.def.value.f, 0.3f);
    EXPECT_EQ(s.x, 5);
    EXPECT_EQ(s.y, 6);
    EXPECT_EQ(s.w, 7);
    EXPECT_EQ(s.h, 8);
    EXPECT_EQ(s.bVisible, 1);
    s = get(1);
    // xPos, yPos and height are given here but width is not. The four belong together, so none of
    // them is used.
    EXPECT_EQ(s.x, 11) << "no layout: the caller's rectangle stays";
    EXPECT_EQ(s.h, 14);
    // The value "2" is stored as 1: a check box keeps only true or false.
    EXPECT_EQ(s.def.value.raw + 0, 1u);
    s = get(2);
    EXPECT_EQ(s.x, 11);
    EXPECT_EQ(s.bVisible, 0);
    EXPECT_EQ(s.def.value.raw + 0, 0u) << "only values above 0 are true";
    s = get(3);
    EXPECT_EQ(s.nItems, 3);
    EXPECT_STREQ(s.szItems[1], "Highlight Mask");
    EXPECT_EQ(s.def.value.i, 2);
    s = get(4);
    // "a;;b;" has four labels: "a", an empty one, "b", and an empty one after the last separator.
    // Empty labels are kept, because dropping them would shift the numbers of the choices behind
    // them.
    EXPECT_EQ(s.nItems, 4);
    EXPECT_STREQ(s.szItems[1], "");
    EXPECT_STREQ(s.szItems[2], "b");
    s = get(5);
    // Thirteen labels are given and the first ten are kept.
    EXPECT_EQ(s.nItems, 10);
    EXPECT_STREQ(s.szItems[9], "9");
    s = get(6);
    EXPECT_EQ(s.bGroupEnd, 1);
    s = get(7);
    EXPECT_EQ(s.def.value.raw + 0, 0u) << "a point needs both coordinates";
    s = get(8);
    EXPECT_FLOAT_EQ(s.def.value.pt[1], 0.75f);
    s = get(9);
    EXPECT_EQ(s.def.value.color, 0xFF0000FFu);
    s = get(10);
    EXPECT_EQ(s.def.value.raw + 0, 0u) << "a text parameter takes no default";
    // The minimum, maximum and value are all malformed, so each one falls back to 0 by itself and
    // the parameter still loads.
    s = get(11);
    EXPECT_FLOAT_EQ(s.fMin, 0);
    EXPECT_FLOAT_EQ(s.slider.fMax, 0);
    EXPECT_EQ(s.def.value.raw + 0, 0u);
    EXPECT_EQ(s.x, 11) << "a malformed xPos is absent";
    EffectParamSetup end;
    // 12 is the number of parameters, and so the first index past the end.
    EXPECT_FALSE(p->EnumParam(12, &end));
    EXPECT_FALSE(p->EnumParam(0, nullptr));
    delete p;
}

// Mapping routes: the filter parameter's index counts every element; each
// resolvable target gets a route, every other one is ignored.
TEST(OverlayDocument, MappingTargets) {
    // A target names an item, then a type and a parameter index: "mask/0/2/5" is parameter 5 of
    // mask item 0. A longer one goes through a list to one of its effects:
    // "mask/0/effectlist/0/effect/1/2/0" is parameter 0 of the second effect in list parameter 0.
    // The targets that must be ignored name items, effects or parameters that do not exist,
    // numbers that are not plain decimals in range, or words that do not match, including "Mask"
    // with a capital.
    CFakeFactory factory;
    COverlayParams* p = Load(Document(R"(
        <parameter name="G" type="5"/>
        <parameter name="Mix" type="2" value="0.5">
          <mapping target="mask/0/2/5" min="1.000000" max="0.000000"/>
          <mapping target="mask/0/effectlist/0/effect/1/2/0" min="0" max="0.5"/>
          <mapping target="mask/5/2/5"/>
          <mapping target="overlay/1/2/3"/>
          <mapping target="mask/0/2/80"/>
          <mapping target="mask/0x0/2/3"/>
          <mapping target="mask/-1/2/3"/>
          <mapping target="mask/0/2"/>
          <mapping target="mask/0/effectlist/0/effect/2/2/0"/>
          <mapping target="mask/0/effectlist/0/link/0/2/0"/>
          <mapping target="mask/0/effect/0/2/0"/>
          <mapping target="mask/0/effectlist/4/effect/0/2/0"/>
          <mapping target="mask/99999999999999/2/1"/>
          <mapping target="Mask/0/2/6"/>
        </parameter>
        <parameter name="Show" type="4"><mapping target="mask/0/4/7" invert="1"/></parameter>
    )"),
                             &factory);
    ASSERT_EQ(p->ParamCount(), 3u);
    ASSERT_NE(p->Source(), nullptr);
    CParameterMapping* mask = MaskItem(*p, 0);
    const CParameterMapping::Mapping* m = mask->FindMapping(5);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->sourceIndex, 1u) << "the group element counts";
    EXPECT_EQ(m->type, PT_Slider);
    EXPECT_FLOAT_EQ(m->range.min, 1.0f);
    EXPECT_FLOAT_EQ(m->range.max, 0.0f);
    EXPECT_EQ(m->source, p->Source());
    const CParameterMapping::Mapping* show = mask->FindMapping(7);
    ASSERT_NE(show, nullptr);
    EXPECT_TRUE(show->invert);
    EXPECT_EQ(show->sourceIndex, 2u);
    EffectLinkList* list = SourceList(*p);
    ASSERT_NE((*list)[1].pMapping->FindMapping(0), nullptr);
    EXPECT_EQ((*list)[0].pMapping->FindMapping(0), nullptr);
    // These are the indices that the ignored targets could have hit if they were read too loosely,
    // such as 3 through "0x0" or "-1" and 6 through "Mask".
    for (unsigned i : {0u, 1u, 2u, 3u, 4u, 6u}) EXPECT_EQ(mask->FindMapping(i), nullptr) << i;

    // The mapped read through the source bound to a host.
    TestHost::VideoHost host;
    // The slider's 0.25 goes through both routes: 1 + 0.25 * (0 - 1) = 0.75 for the item, and 0.25
    // * 0.5 = 0.125 for the second effect.
    host.SetSlider(1, 0.25f);
    p->Source()->SetHost(&host);
    EffectParam out;
    ASSERT_TRUE(mask->GetParam(5, &out, PT_Slider));
    EXPECT_FLOAT_EQ(out.value.f, 0.75f);
    ASSERT_TRUE((*list)[1].pMapping->GetParam(0, &out, PT_Slider));
    EXPECT_FLOAT_EQ(out.value.f, 0.125f);
    // The host lives on this test's stack, so the source gives up its reference before the
    // document is deleted.
    p->Source()->SetHost(nullptr);
    delete p;
}

TEST(OverlayDocument, OverlayTargetsWithoutOverlaysAreIgnored) {
    // The empty mask element still makes an item, so there is one to check, but no overlay for the
    // target to name. The source is made only once a route needs it.
    const std::string text = R"(<OverlayFilter><EffectMasks><EffectMask/></EffectMasks><Parameters>
        <parameter type="2"><mapping target="overlay/0/2/3"/></parameter></Parameters></OverlayFilter>)";
    COverlayParams* p = Load(text, nullptr);
    EXPECT_EQ(p->Source(), nullptr) << "no route, no source";
    EXPECT_EQ(MaskItem(*p, 0)->FindMapping(3), nullptr);
    delete p;
}

TEST(OverlayDocument, ChoicePresets) {
    std::string presets;
    // Twelve presets with the values 100 to 111 for ten places, so place 9 must hold 109 and the
    // last two are dropped.
    for (int i = 0; i < 12; ++i) presets += "<preset type=\"1\" value=\"" + std::to_string(100 + i) + "\"/>";
    COverlayParams* p = Load(Document(R"(
        <parameter type="1" choices="a;b;c">
          <mapping target="mask/0/1/1"><preset type="1" value="2"/><preset value="9"/><preset type="7" value="x.png"/>
          <other type="1" value="5"/><preset type="4" value="3"/></mapping>
          <mapping target="mask/0/1/6">)" + presets + R"(</mapping>
        </parameter>)"),
                             nullptr);
    CParameterMapping* mask = MaskItem(*p, 0);
    // Preset places follow the order of the elements named "preset". The "other" element takes no
    // place, so the check box lands in place 3.
    const CParameterMapping::Mapping* m = mask->FindMapping(1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->presets[0].type, PT_List);
    EXPECT_EQ(m->presets[0].value.i, 2);
    EXPECT_EQ(m->presets[1].type, 0) << "a preset without a type keeps its place, empty";
    EXPECT_EQ(m->presets[1].value.raw + 0, 0u);
    EXPECT_EQ(m->presets[2].type, PT_Text2);
    EXPECT_STREQ(EffectDataText(mask, m->presets[2]), "x.png") << "texts land in the target's store";
    // A preset's text gets a block of fixed size, 261 bytes even for these 5 characters, unlike an
    // item's text, whose block is just long enough.
    EXPECT_EQ(mask->GetSize(m->presets[2].value.block.index), 261);
    EXPECT_EQ(m->presets[3].type, PT_Check) << "only elements named preset count";
    const CParameterMapping::Mapping* many = mask->FindMapping(6);
    ASSERT_NE(many, nullptr);
    EXPECT_EQ(many->presets[9].value.i, 109) << "the tenth preset is the last";
    delete p;
}

// A choice that delivers a text where the item expects a list of links is
// refused by the list read, never read as links.
TEST(OverlayDocument, MappedTextIsNeverReadAsLinks) {
    // The route itself is accepted and the read succeeds, but the value it delivers names a block
    // of plain bytes. The check on the kind of block is what stops those bytes from being used as
    // links with pointers in them.
    COverlayParams* p = Load(Document(R"(
        <parameter type="1"><mapping target="mask/0/11/0"><preset type="7" value="not links"/></mapping></parameter>
    )"),
                             nullptr);
    TestHost::VideoHost host;
    host.SetChoice(0, 0);
    p->Source()->SetHost(&host);
    CParameterMapping* mask = MaskItem(*p, 0);
    EffectParam out;
    ASSERT_TRUE(mask->GetParam(0, &out, PT_EffectList));
    EXPECT_EQ(out.type, PT_EffectList) << "the stored type stays";
    EXPECT_EQ(EffectDataList(mask, out), nullptr);
    p->Source()->SetHost(nullptr);
    delete p;

    // An item preset that puts a text where the list belongs.
    COverlayParams* q = Load(R"(<OverlayFilter><EffectMasks><EffectMask><parameter type="7" value="abc"/>
        </EffectMask></EffectMasks></OverlayFilter>)",
                             nullptr);
    CParameterMapping* item = MaskItem(*q, 0);
    EffectParam asList = item->StoredValue(0);
    // Only the type is changed, so the read gets past the type check and must be stopped by the
    // kind of the block.
    asList.type = PT_EffectList;
    EXPECT_EQ(EffectDataList(item, asList), nullptr);
    delete q;
}

TEST(OverlayDocument, CopiesShareAndSelfAssignmentKeeps) {
    CFakeFactory factory;
    COverlayParams* p = Load(Document("<parameter type=\"2\"><mapping target=\"mask/0/2/5\"/></parameter>"), &factory);
    // Remembered to show that copying and assigning hand on the same item and do not make a new
    // one.
    IVideoHost* mask = p->Masks()[0];
    {
        COverlayParams copy;
        copy = *p;
        EXPECT_EQ(copy.Masks()[0], mask);
        // The copy holds a reference of its own, which its destruction gives back at the end of
        // this block.
        EXPECT_EQ(MaskItem(copy, 0)->RefCount(), 2u);
        EXPECT_EQ(copy.ParamCount(), 1u);
        EXPECT_EQ(copy.Source(), p->Source());
    }
    EXPECT_EQ(MaskItem(*p, 0)->RefCount(), 1u);
    // Each item has a single reference at this point. An assignment that released its old items
    // before taking the new ones would destroy them when both sides are the same object.
    COverlayParams& self = *p;
    *p = self;
    ASSERT_EQ(p->Masks().size(), 2u - 1u);
    EXPECT_EQ(p->Masks()[0], mask);
    EXPECT_EQ(MaskItem(*p, 0)->RefCount(), 1u);
    EXPECT_EQ(p->ParamCount(), 1u);
    EXPECT_STREQ(p->Meta().ConstData(), "meta text");
    delete p;
}

TEST(OverlayDocument, ItemPresetValuesBeyondTheStoreAreIgnored) {
    std::string text = "<OverlayFilter><Overlays><Overlay>";
    // Each value equals its position, so slot 79, the last of the 80, must hold 79. The ten values
    // after it must not be written anywhere.
    for (int i = 0; i < 90; ++i) text += "<parameter type=\"13\" value=\"" + std::to_string(i) + "\"/>";
    text += "</Overlay></Overlays></OverlayFilter>";
    COverlayParams* p = Load(text, nullptr);
    auto* item = dynamic_cast<CParameterMapping*>(p->Overlays()[0]);
    EXPECT_EQ(item->StoredValue(79).value.i, 79);
    delete p;
}

}  // namespace

namespace {

// The item effects' tables: what documents' item presets are read against.
TEST(OverlayItemTables, MaskAndOverlayParameters) {
    using efftest::ParamRow;
    // The raw form of an absent block: index -1 in the low 32 bits and a length of 0 above it.
    const uint64_t noBlock = 0xFFFFFFFFu;
    const uint64_t one = efftest::Bits(1.0f);
    // False makes the mask effect and true the overlay effect. The caller receives a reference and
    // releases it.
    IVideoEffect* mask = CreateItemEffect(false);
    EXPECT_STREQ(mask->GetName(), "EffectMask");
    EXPECT_EQ(mask->GetCaps(), 0x41u);
    // Each row holds name, type, minimum, maximum, raw default and rectangle. The order of the
    // rows is part of the document format, since presets and mapping targets address parameters by
    // position, so a row that moves changes what existing documents mean.
    efftest::ExpectParams(mask, {
                                    {"Source Effects", PT_EffectList, 0, 0, noBlock, 0, 0, 198, 60},
                                    {"Mask Source", PT_List, 0, 0, 1, 214, 0, 114, 20},
                                    {"Media File", PT_Text2, 0, 0, noBlock, 214, 50, 114, 20},
                                    {"Invert", PT_Check, 0, 0, 0, 130, 170, 114, 10},
                                    {"Mask Effects", PT_EffectList, 0, 0, noBlock, 0, 84, 198, 30},
                                    {"Mix", PT_Slider, 0, 100, one, 214, 100, 66, 30},
                                    {"Blending Mode", PT_List, 0, 0, 0, 0, 165, 114, 20},
                                    {"Show Mask", PT_Check, 0, 0, 0, 130, 190, 114, 10},
                                });
    EffectParamSetup s;
    ASSERT_TRUE(mask->EnumParam(6, &s));
    EXPECT_EQ(s.nItems, 10);
    EXPECT_STREQ(s.szItems[0], "Mixing");
    EXPECT_STREQ(s.szItems[9], "Negation");
    ASSERT_TRUE(mask->EnumParam(1, &s));
    EXPECT_STREQ(s.szItems[2], "Media");
    EXPECT_EQ(mask->EnumPreset(0), nullptr);
    void* out = nullptr;
    EXPECT_EQ(mask->QueryInterface(IID_ParamToolTip, &out), E_NOINTERFACE);
    mask->Release();

    IVideoEffect* overlay = CreateItemEffect(true);
    EXPECT_STREQ(overlay->GetName(), "OverlayEffect");
    // Default 3 of the blending mode is "Screen" in the list checked below. A new overlay item
    // starts from these defaults, as the document test above expects for values its preset does
    // not give.
    efftest::ExpectParams(overlay, {
                                       {"Media File", PT_Text2, 0, 0, noBlock, 0, 0, 114, 20},
                                       {"Effects", PT_EffectList, 0, 0, noBlock, 0, 50, 246, 30},
                                       {"Blending Mode", PT_List, 0, 0, 3, 132, 0, 114, 20},
                                       {"Mix", PT_Slider, 0, 100, one, 264, 0, 48, 30},
                                   });
    ASSERT_TRUE(overlay->EnumParam(2, &s));
    EXPECT_STREQ(s.szItems[0], "Normal");
    EXPECT_STREQ(s.szItems[3], "Screen");
    overlay->Release();
}

}  // namespace
