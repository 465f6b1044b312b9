// Fuzz entry: any text through the overlay document reader (with a factory
// that makes the fake linked effect), then the item preset reader over every
// element of the root, and mapped reads of every item parameter.
#include "FakeLinkedEffects.h"
#include "OverlayParams.h"
#include "PresetSerializer.h"
#include "VideoHostImpl.h"
#include "XmlValues.h"

#include <tinyxml.h>

#include <string>

// Runs one input through parse, load, mapped reads and preset reads, with each object local to the
// call. The parse result is not checked, so malformed or empty text still reaches the loader with
// whatever tree the parser left. The host is given the parameter defaults before it is attached,
// so the mapped reads that follow start from the document's own values.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    TiXmlDocument doc;
    XmlValues::Parse(doc, text.c_str());
    overlaytest::CFakeFactory factory;
    COverlayParams params;
    params.LoadXML(&doc, &factory);

    TestHost::VideoHost host;
    for (unsigned i = 0; i < params.ParamCount(); ++i) {
        EffectParamSetup s{};
        params.EnumParam(i, &s);
        host.SetValue(i, s.def);
    }
    if (params.Source()) params.Source()->SetHost(&host);
    for (const Vector<IVideoHost*>* items : {&params.Masks(), &params.Overlays()})
        for (IVideoHost* item : *items)
            for (unsigned n = 0; n < kMaxMappedParams; ++n)
                for (ParamType type : {PT_Slider, PT_List, PT_Check, PT_Text2, PT_EffectList}) {
                    EffectParam out{};
                    // An index is tried under five types, and a false return only skips that
                    // pairing.
                    if (!item->GetParam(n, &out, type)) continue;
                    auto* store = dynamic_cast<CParameterMapping*>(item);
                    EffectDataText(store, out);
                    if (EffectLinkList* list = EffectDataList(store, out))
                        for (EffectLink& link : *list) (void)link.nVisible;
                }
    // The host is declared after params and so is destroyed first; detaching keeps the source from
    // holding a dangling pointer.
    if (params.Source()) params.Source()->SetHost(nullptr);

    if (const TiXmlElement* root = doc.FirstChildElement()) {
        for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
            CParameterMapping* store = new CParameterMapping;
            CEffectPreset preset;
            CPresetSerializer::Get(e, &preset, static_cast<IEffectData*>(store));
            store->Release();
        }
    }
    return 0;
}
