/*
 * Turns "parameter" elements into preset values, and nested ones into effect links. Get reads a
 * list of parameters through GetParamInternal, which calls GetEffectParam for links and lists;
 * that in turn calls Get for the linked effect's own values. The inner call passes no store, so
 * links inside links stay without a block and the recursion ends there.
 */
#include "PresetSerializer.h"

#include "XmlValues.h"

#include <tinyxml.h>

#include <cstring>

namespace {

// Allocates a block of an allocator of class A; the store keeps the only
// reference. -1 when it cannot.
template <class A>
int AllocateOwned(IEffectData* store, int size) {
    A* allocator = new (std::nothrow) A;
    if (!allocator) return -1;
    const int index = store->Allocate(size, allocator);
    allocator->Release();
    return index;
}

}  // namespace

// On failure the parameters already added remain in preset, and LoadEffectsXML goes on to use
// them. An element without parameters also returns false.
bool CPresetSerializer::Get(const TiXmlElement* element, CEffectPreset* preset, IEffectData* store) {
    if (!element || !preset) return false;
    int32_t keyframed = 0;
    XmlValues::Int(element, "keyframed", keyframed);  // read, not used
    preset->m_bFlag = 0;
    for (const TiXmlElement* p = XmlValues::First(element, "parameter"); p; p = XmlValues::Next(p)) {
        EffectParam value;
        std::memset(&value, 0, sizeof(value));
        int32_t type = 0;
        // A missing type leaves 0, but one that is present and unreadable ends the whole read.
        if (XmlValues::Text(p, "type") && !XmlValues::Int(p, "type", type)) return false;
        value.type = static_cast<ParamType>(type);
        if (!GetParamInternal(p, &value, store)) return false;
        // A preset that takes no more ends the loop without making the read fail.
        if (!preset->AddParam(&value)) break;
    }
    return preset->GetParamCount() > 0;
}

bool CPresetSerializer::GetParamInternal(const TiXmlElement* element, EffectParam* value, IEffectData* store) {
    if (!element || !value) return false;
    value->value.raw = 0;
    switch (value->type) {
    case PT_Point:
        XmlValues::Float(element, "x", value->value.pt[0]);
        XmlValues::Float(element, "y", value->value.pt[1]);
        return true;
    case PT_List:
    case PT_Integer: XmlValues::Int(element, "value", value->value.i); return true;
    case PT_Slider: XmlValues::Float(element, "value", value->value.f); return true;
    case PT_Color: XmlValues::Colour(element, "value", value->value.color); return true;
    case PT_Check: {
        int32_t v = 0;
        XmlValues::Int(element, "value", v);
        value->value.raw = v != 0 ? 1 : 0;
        return true;
    }
    case PT_Group:
    // Succeeds without a value so that the parameter still takes up its place, since position
    // serves as index.
    case PT_NoValue: return true;
    case PT_Text:
    case PT_Text2: {
        *value = NoBlock(value->type);
        // Without a store the parameter succeeds with no block, which again keeps later parameters
        // at their index.
        if (!store) return true;
        const char* text = XmlValues::Text(element, "value");
        if (!text) text = "";
        const size_t length = std::strlen(text);
        // The terminator is added to the length below, and the sum has to fit in an int.
        if (length >= 0x7FFFFFFF) return true;
        const int index = store->Allocate(static_cast<int>(length + 1), nullptr);
        char* block = static_cast<char*>(store->GetData(index));
        if (!block) return true;
        std::memcpy(block, text, length + 1);
        value->value.block.index = index;
        // Leaves out the terminator: "abc" takes a block of 4 bytes and records length 3.
        value->value.block.length = static_cast<int32_t>(length);
        return true;
    }
    case PT_EffectLink: {
        *value = NoBlock(value->type);
        if (!store) return true;
        const int index = AllocateOwned<CEffectLinkAllocator>(store, kEffectLinkBlockSize);
        auto* link = static_cast<EffectLink*>(store->GetData(index));
        if (!link) return true;
        value->value.block.index = index;
        value->value.block.length = kEffectLinkBlockSize;
        // Only the first nested element is read, as this parameter holds a single link.
        GetEffectParam(XmlValues::First(element, "parameter"), link);
        return true;
    }
    case PT_EffectList: {
        *value = NoBlock(value->type);
        if (!store) return true;
        const int index = AllocateOwned<CEffectListAllocator>(store, kEffectListBlockSize);
        auto* list = static_cast<EffectLinkList*>(store->GetData(index));
        if (!list) return true;
        value->value.block.index = index;
        value->value.block.length = kEffectListBlockSize;
        for (const TiXmlElement* l = XmlValues::First(element, "parameter"); l; l = XmlValues::Next(l)) {
            EffectLink link;
            std::memset(&link, 0, sizeof(link));
            // The result is ignored and the entry is added anyway, so entry numbers in mapping
            // targets match the order in the document.
            GetEffectParam(l, &link);
            list->add(link);
        }
        return true;
    }
    default: return false;
    }
}

bool CPresetSerializer::GetEffectParam(const TiXmlElement* element, EffectLink* link) {
    if (!element || !link) return false;
    XmlValues::CopyCut(link->szLibraryName, XmlValues::Text(element, "LibraryName"), sizeof(link->szLibraryName));
    XmlValues::CopyCut(link->szEffectName, XmlValues::Text(element, "EffectName"), sizeof(link->szEffectName));
    int32_t visible = 0;
    // A missing attribute means visible. When it is zero or unreadable, nVisible is not touched,
    // so it depends on the link having been cleared before.
    if (!XmlValues::Text(element, "Visible") || (XmlValues::Int(element, "Visible", visible) && visible > 0))
        link->nVisible = 1;
    // PrepareLink fills both pointers later and takes null to mean not yet made.
    link->pEffect = nullptr;
    link->pMapping = nullptr;
    CEffectPreset preset;
    Get(element, &preset, nullptr);
    // With too many values the names and visibility stay, but neither the count nor any value is
    // written.
    if (preset.GetParamCount() > static_cast<size_t>(kMaxLinkPresetValues)) return false;
    link->nPresetCount = static_cast<int32_t>(preset.GetParamCount());
    for (size_t i = 0; i < preset.GetParamCount(); ++i) link->presetValues[i] = *preset.GetParam(i);
    return true;
}
