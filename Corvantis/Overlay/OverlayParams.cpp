/*
 * Builds an overlay filter's state from its XML document and hands it out to callers. LoadXML
 * first gives every overlay and mask item a store of default values with the document's presets
 * written over them. CreateEffects then gives the effects those items link their own stores. The
 * Parameters section comes last, because its mapping targets are paths into those stores. Items
 * and the mapping source are reference counted, and copies of the object share them.
 */
#include "OverlayParams.h"

#include "OverlayItemEffects.h"
#include "PresetSerializer.h"
#include "XmlValues.h"

#include <SmartPtr.h>

#include <tinyxml.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Value of x that marks a parameter without a layout; a document that gives xPos as -100 is
// treated the same way.
constexpr int kNoLayout = -100;
// Limits both the labels of a list and the presets of a route. It must not exceed the ten entries
// of Mapping::presets, which LoadParameterXML fills up to this limit.
constexpr unsigned kMaxChoices = 10;

// The item's own store, or null when the item is not one.
CParameterMapping* AsMapping(IVideoHost* item) { return dynamic_cast<CParameterMapping*>(item); }

// Splits at every separator, keeping empty pieces.
std::vector<std::string> Split(const char* text, char separator) {
    // Starting with one empty piece keeps back() valid. "a;;b" gives "a", "" and "b", and an empty
    // text gives one empty piece.
    std::vector<std::string> pieces(1);
    for (const char* p = text; *p; ++p) {
        if (*p == separator) pieces.emplace_back();
        else pieces.back() += *p;
    }
    return pieces;
}

// A decimal index below limit.
bool Index(const std::string& piece, size_t limit, unsigned& out) {
    int64_t v;
    // Only plain digits pass, so signs and blanks are refused before parsing. With limit 80, "79"
    // is accepted while "80", "-1" and "" are not.
    if (piece.empty() || piece.find_first_not_of("0123456789") != std::string::npos) return false;
    if (!XmlValues::Integer(piece.c_str(), 0, INT32_MAX, v) || static_cast<uint64_t>(v) >= limit) return false;
    out = static_cast<unsigned>(v);
    return true;
}

// Stored parameter p of a store, as the store holds it.
EffectParam Stored(CParameterMapping* m, unsigned p) { return m->StoredValue(p); }

}  // namespace

// Copies pointers, not items, so a value changed in a shared store shows in both objects. Without
// the self test, Clear would empty the object that is about to be copied.
COverlayParams& COverlayParams::operator=(const COverlayParams& other) {
    if (this == &other) return *this;
    Clear();
    m_aParams = other.m_aParams;
    m_aOverlays = other.m_aOverlays;
    m_aMasks = other.m_aMasks;
    m_pSource = other.m_pSource;
    m_szMeta = other.m_szMeta;
    for (IVideoHost* item : m_aOverlays) item->AddRef();
    for (IVideoHost* item : m_aMasks) item->AddRef();
    if (m_pSource) m_pSource->AddRef();
    return *this;
}

void COverlayParams::Clear() {
    for (IVideoHost* item : m_aOverlays) item->Release();
    for (IVideoHost* item : m_aMasks) item->Release();
    // The routes inside the stores point at the source without owning it, so the items are
    // released before it.
    if (m_pSource) m_pSource->Release();
    m_aOverlays.clear();
    m_aMasks.clear();
    m_pSource = nullptr;
    m_aParams.clear();
    m_szMeta = TRString();
}

CParameterMappingSource* COverlayParams::EnsureSource() {
    // A new source starts with one reference, which this object owns and Clear gives back. Callers
    // get the plain pointer, null when memory runs out.
    if (!m_pSource) m_pSource = new (std::nothrow) CParameterMappingSource;
    return m_pSource;
}

void COverlayParams::AddOverlay(IVideoHost* item) {
    if (!item) return;
    // The list holds a reference of its own; the caller still has to release the one it came with.
    item->AddRef();
    m_aOverlays.add(item);
}

void COverlayParams::AddMask(IVideoHost* item) {
    if (!item) return;
    item->AddRef();
    m_aMasks.add(item);
}

EffectParamSetup* COverlayParams::AddParam(const char* name, ParamType type) {
    EffectParamSetup s;
    std::memset(&s, 0, sizeof(s));
    s.def.type = type;
    XmlValues::CopyCut(s.szName, name, sizeof(s.szName));
    s.x = kNoLayout;
    s.bVisible = 1;
    m_aParams.add(s);
    // Points into the table, so a later AddParam may move the entry. LoadParameterXML finishes
    // with each entry before it adds the next.
    return &m_aParams.back();
}

bool COverlayParams::EnumParam(unsigned index, EffectParamSetup* out) const {
    if (index >= m_aParams.size() || !out) return false;
    const EffectParamSetup& s = m_aParams[index];
    if (s.x == kNoLayout) {
        // Assigning the whole setup overwrites the rectangle, so the caller's is set aside and put
        // back; the caller must therefore have filled it in beforehand.
        const int x = out->x, y = out->y, w = out->w, h = out->h;
        *out = s;
        out->x = x;
        out->y = y;
        out->w = w;
        out->h = h;
    } else {
        *out = s;
    }
    return true;
}

bool COverlayParams::GetFromXMLPosition(const TiXmlElement* element, float& x, float& y) {
    // Both numbers are read before either output is written, so an element with only one
    // coordinate changes nothing.
    float px, py;
    if (!XmlValues::Float(element, "x", px) || !XmlValues::Float(element, "y", py)) return false;
    x = px;
    y = py;
    return true;
}

// Fills only the value part and leaves value.type to the caller. A false result means the type is
// not handled here, its attributes could not be read, or a text had no store or block.
bool COverlayParams::GetParamFromXML(const TiXmlElement* element, EffectParam& value, ParamType type,
                                     IEffectData* store) {
    switch (type) {
    case PT_Point: return GetFromXMLPosition(element, value.value.pt[0], value.value.pt[1]);
    case PT_List: return XmlValues::Int(element, "value", value.value.i);
    case PT_Slider: return XmlValues::Float(element, "value", value.value.f);
    case PT_Color: return XmlValues::Colour(element, "value", value.value.color);
    case PT_Check: {
        int32_t v;
        if (!XmlValues::Int(element, "value", v)) return false;
        // Only positive numbers tick the box: -1 gives 0 here, whereas CPresetSerializer takes any
        // nonzero number as ticked.
        value.value.raw = v > 0 ? 1 : 0;
        return true;
    }
    case PT_Text2: {
        if (!store) return false;
        constexpr int kTextBlock = 261;
        const int index = store->Allocate(kTextBlock, nullptr);
        char* block = static_cast<char*>(store->GetData(index));
        if (!block) return false;
        // The block has a fixed size, so longer texts are cut. The recorded length is 260 however
        // short the text is.
        XmlValues::CopyCut(block, XmlValues::Text(element, "value"), kTextBlock);
        value.value.block.index = index;
        value.value.block.length = kTextBlock - 1;
        return true;
    }
    default: return false;
    }
}

// The old content is dropped before the document is looked at, so a failed load leaves the object
// empty. False is returned for a missing root and also after an exception.
bool COverlayParams::LoadXML(const TiXmlDocument* doc, IEffectFactory* factory) {
    Clear();
    try {
        const TiXmlElement* root = doc ? doc->FirstChildElement("OverlayFilter") : nullptr;
        if (!root) return false;
        if (const TiXmlElement* meta = root->FirstChildElement("Meta"))
            m_szMeta = TRString(meta->GetText() ? meta->GetText() : "");
        if (const TiXmlElement* overlays = root->FirstChildElement("Overlays"))
            LoadEffectsXML(overlays, "Overlay", true);
        if (const TiXmlElement* masks = root->FirstChildElement("EffectMasks"))
            LoadEffectsXML(masks, "EffectMask", false);
        // Must run between the items and the parameters: ResolveTarget refuses a link that has no
        // store yet, and the mapping would be silently dropped.
        CreateEffects(factory);
        if (const TiXmlElement* parameters = root->FirstChildElement("Parameters")) LoadParameterXML(parameters);
        return true;
    } catch (...) {
        // Out of memory part-way: nothing half-read is kept.
        Clear();
        return false;
    }
}

bool COverlayParams::LoadEffectsXML(const TiXmlElement* section, const char* itemName, bool overlay) {
    if (!section) return true;
    // This effect serves only to supply the default values and is not kept by the items.
    SmartPtr<IVideoEffect> itemEffect(CreateItemEffect(overlay));
    const ParamListData defaults(itemEffect.Get());
    for (const TiXmlElement* e = XmlValues::First(section, itemName); e; e = XmlValues::Next(e)) {
        SmartPtr<CParameterMapping> item(new CParameterMapping);
        // Defaults go in first, so parameters the element does not mention keep them.
        item->SetStoredValues(defaults);
        CEffectPreset preset;
        // The item is passed as the store, so text, link and list blocks are allocated in the same
        // object that will hold the values naming them. The result is ignored: parameters read
        // before a bad one are still used.
        CPresetSerializer::Get(e, &preset, static_cast<IEffectData*>(item.Get()));
        // A parameter's position in the element is its index in the store.
        for (size_t i = 0; i < preset.GetParamCount() && i < kMaxMappedParams; ++i) {
            EffectParam value = *preset.GetParam(i);
            item->SetParam(static_cast<unsigned>(i), &value, false);
        }
        if (overlay) AddOverlay(item.Get());
        else AddMask(item.Get());
    }
    return true;
}

// The temporary effects tell CreateEffectParams the type of each item parameter; each one
// describes its own list.
void COverlayParams::CreateEffects(IEffectFactory* factory) {
    SmartPtr<IVideoEffect> overlay(CreateItemEffect(true));
    CreateEffectParams(overlay.Get(), m_aOverlays, factory);
    SmartPtr<IVideoEffect> mask(CreateItemEffect(false));
    CreateEffectParams(mask.Get(), m_aMasks, factory);
}

namespace {

// Can be repeated on the same link. A call without a factory still makes the store, and a later
// call with one adds the effect but leaves that store as it was.
void PrepareLink(EffectLink& link, IEffectFactory* factory) {
    if (factory && !link.pEffect) link.pEffect = factory->CreateEffect(link.szLibraryName, link.szEffectName);
    if (link.pMapping) return;
    auto* mapping = new CParameterMapping;
    CEffectPreset preset;
    // Reads the count and the values behind it as one buffer, so presetValues has to follow
    // nPresetCount directly in EffectLink.
    const size_t bytes = sizeof(link.nPresetCount) + sizeof(link.presetValues);
    preset.LoadFromBuffer(reinterpret_cast<const uint8_t*>(&link.nPresetCount), bytes);
    // Values saved in the link win; the effect's own defaults are used only when there are none.
    if (preset.GetParamCount() > 0) mapping->SetStoredValues(ParamListData(&preset));
    else mapping->SetStoredValues(ParamListData(link.pEffect));
    // The link takes over the new store's first reference, so there is no Release here.
    link.pMapping = mapping;
}

}  // namespace

void CreateEffectParams(IVideoEffect* itemEffect, Vector<IVideoHost*>& items, IEffectFactory* factory) {
    if (!itemEffect) return;
    for (unsigned n = 0; n < kMaxMappedParams; ++n) {
        EffectParamSetup setup;
        std::memset(&setup, 0, sizeof(setup));
        if (!itemEffect->EnumParam(n, &setup)) break;
        for (IVideoHost* item : items) {
            SmartPtr<IEffectData> store = SmartPtr<IEffectData>::Query(item, IID_EffectData);
            if (!store) continue;
            EffectParam value;
            std::memset(&value, 0, sizeof(value));
            if (!item->GetParam(n, &value, setup.def.type)) continue;
            // The value is tried as a single link, then as a list; one that is neither needs no
            // preparation.
            if (EffectLink* link = EffectDataLink(store.Get(), value)) {
                PrepareLink(*link, factory);
            } else if (EffectLinkList* list = EffectDataList(store.Get(), value)) {
                for (EffectLink& entry : *list) PrepareLink(entry, factory);
            }
        }
    }
}

// Understands three kinds of path. "mask/0/effectlist/2/effect/1/x/3" leads to mask 0, the list in
// its parameter 2, entry 1 of that list and parameter 3 of the entry's store.
// "overlay/0/effect/1/x/3" goes through a single link in parameter 1. With another word in third
// place, as in "mask/0/x/5", the target is parameter 5 of the item itself. The pieces written x
// are not checked.
bool COverlayParams::ResolveTarget(const char* target, CParameterMapping*& store, unsigned& param) const {
    if (!target) return false;
    const std::vector<std::string> pieces = Split(target, '/');
    if (pieces.size() < 4) return false;
    const Vector<IVideoHost*>* items = nullptr;
    if (pieces[0] == "mask") items = &m_aMasks;
    else if (pieces[0] == "overlay") items = &m_aOverlays;
    else return false;
    unsigned item;
    if (!Index(pieces[1], items->size(), item)) return false;
    CParameterMapping* owner = AsMapping((*items)[item]);
    if (!owner) return false;

    if (pieces[2] == "effectlist" || pieces[2] == "effect") {
        const bool list = pieces[2] == "effectlist";
        unsigned p;
        if (!Index(pieces[3], kMaxMappedParams, p)) return false;
        // Takes the stored value rather than calling GetParam, so a route on this parameter cannot
        // affect which link or list is found.
        const EffectParam value = Stored(owner, p);
        EffectLink* link = nullptr;
        size_t paramPiece;
        if (list) {
            if (pieces.size() < 8 || pieces[4] != "effect") return false;
            EffectLinkList* entries = EffectDataList(owner, value);
            unsigned k;
            if (!entries || !Index(pieces[5], entries->size(), k)) return false;
            link = &(*entries)[k];
            paramPiece = 7;
        } else {
            if (pieces.size() < 6) return false;
            link = EffectDataLink(owner, value);
            paramPiece = 5;
        }
        if (!link || !link->pMapping || !Index(pieces[paramPiece], kMaxMappedParams, param)) return false;
        store = link->pMapping;
        return true;
    }
    if (!Index(pieces[3], kMaxMappedParams, param)) return false;
    store = owner;
    return true;
}

bool COverlayParams::LoadParameterXML(const TiXmlElement* parameters) {
    if (!parameters) return true;
    // Routes record i as the filter parameter's index. That matches the table only when the table
    // was empty at the start, as it is in LoadXML.
    unsigned i = 0;
    for (const TiXmlElement* e = XmlValues::First(parameters, "parameter"); e; e = XmlValues::Next(e), ++i) {
        int32_t type = 0;
        XmlValues::Int(e, "type", type);
        EffectParamSetup* s = AddParam(XmlValues::Text(e, "name"), static_cast<ParamType>(type));
        int32_t v;
        // A missing attribute keeps the visible default from AddParam, while one that cannot be
        // read as a number hides the parameter.
        if (XmlValues::Text(e, "visible")) s->bVisible = XmlValues::Int(e, "visible", v) && v > 0 ? 1 : 0;
        if (XmlValues::Int(e, "xPos", v)) s->x = v;
        if (XmlValues::Int(e, "yPos", v)) s->y = v;
        const bool hasWidth = XmlValues::Int(e, "width", s->w);
        const bool hasHeight = XmlValues::Int(e, "height", s->h);
        // A position counts only with a full size. With xPos 10, yPos 20 and width 100 but no
        // height, x and y return to -100 and EnumParam keeps the caller's rectangle.
        if (!hasWidth || !hasHeight) s->x = s->y = kNoLayout;

        if (type == PT_List) {
            if (const char* choices = XmlValues::Text(e, "choices")) {
                const std::vector<std::string> labels = Split(choices, ';');
                // Labels after the tenth are dropped. A trailing separator counts: "A;B;" gives
                // three labels, the last one empty.
                const size_t n = labels.size() < kMaxChoices ? labels.size() : kMaxChoices;
                s->nItems = static_cast<int32_t>(n);
                for (size_t k = 0; k < n; ++k)
                    XmlValues::CopyCut(s->szItems[k], labels[k].c_str(), sizeof(s->szItems[k]));
            }
        } else if (type == PT_Group) {
            s->bGroupEnd = XmlValues::Int(e, "end", v) && v != 0 ? 1 : 0;
        } else if (type == PT_Slider) {
            s->fMin = 0;
            s->slider.fMax = 0;
            XmlValues::Float(e, "min", s->fMin);
            XmlValues::Float(e, "max", s->slider.fMax);
        }
        // The result is ignored, so a parameter without a readable value keeps its place and can
        // still be mapped. No store is passed, so texts get no value here.
        GetParamFromXML(e, s->def, static_cast<ParamType>(type), nullptr);

        for (const TiXmlElement* m = XmlValues::First(e, "mapping"); m; m = XmlValues::Next(m)) {
            CParameterMapping* store = nullptr;
            unsigned t = 0;
            // A target that leads nowhere drops only this mapping; the parameter and its other
            // mappings stay.
            if (!ResolveTarget(XmlValues::Text(m, "target"), store, t)) continue;
            CParameterMappingSource* source = EnsureSource();
            if (!source) continue;
            // If two mappings name the same target, the later one replaces the earlier.
            CParameterMapping::Mapping* route = store->SetMapping(t, source, i, static_cast<ParamType>(type));
            if (!route) continue;
            // The filter parameter's type decides which union member is filled, and
            // CParameterMapping::GetParam reads the member by that same type.
            if (type == PT_Check) {
                route->invert = XmlValues::Int(m, "invert", v) && v != 0;
            } else if (type == PT_Slider) {
                // SetMapping has zeroed the range, and equal bounds make GetParam pass the slider
                // value on unscaled.
                XmlValues::Float(m, "min", route->range.min);
                XmlValues::Float(m, "max", route->range.max);
            } else if (type == PT_List) {
                unsigned slot = 0;
                // The slot number is the choice number, and it advances past a preset with an
                // unreadable type too. If the second preset is skipped, the third still answers
                // choice 2.
                for (const TiXmlElement* p = XmlValues::First(m, "preset"); p && slot < kMaxChoices;
                     p = p->NextSiblingElement("preset"), ++slot) {
                    int32_t presetType;
                    if (!XmlValues::Int(p, "type", presetType)) continue;
                    EffectParam& value = route->presets[slot];
                    value.type = static_cast<ParamType>(presetType);
                    // Texts are allocated in the target's store, because that store hands out the
                    // value later.
                    GetParamFromXML(p, value, value.type, static_cast<IEffectData*>(store));
                }
            }
        }
    }
    return true;
}
