// An overlay filter's document: its own parameter table, one parameter store
// per mask and overlay item, the built-in effects the items link, and the
// routes from the filter's parameters into the stores.
#pragma once

#include "ParameterMapping.h"

#include <TRString.h>
#include <Vector.h>
#include <videofx.h>

class TiXmlDocument;
class TiXmlElement;

class COverlayParams {
public:
    COverlayParams() = default;
    COverlayParams(const COverlayParams& other) { *this = other; }
    // Shares the other's items and source (one reference each).
    COverlayParams& operator=(const COverlayParams& other);
    ~COverlayParams() { Clear(); }

    void Clear();

    // The whole read; false only when the document has no root element.
    bool LoadXML(const TiXmlDocument* doc, IEffectFactory* factory);
    // The items of one section (Overlays or EffectMasks).
    bool LoadEffectsXML(const TiXmlElement* section, const char* itemName, bool overlay);
    // Creates the links' effects (when a factory is given) and their stores;
    // may be called again.
    void CreateEffects(IEffectFactory* factory);
    bool LoadParameterXML(const TiXmlElement* parameters);

    void AddOverlay(IVideoHost* item);
    void AddMask(IVideoHost* item);
    EffectParamSetup* AddParam(const char* name, ParamType type);

    // The value attributes of type; texts (type 7) only with a store.
    static bool GetParamFromXML(const TiXmlElement* element, EffectParam& value, ParamType type, IEffectData* store);
    static bool GetFromXMLPosition(const TiXmlElement* element, float& x, float& y);

    // The stored setup; the caller's panel rectangle stays when the
    // parameter has no layout.
    bool EnumParam(unsigned index, EffectParamSetup* out) const;

    size_t ParamCount() const { return m_aParams.size(); }
    const Vector<IVideoHost*>& Overlays() const { return m_aOverlays; }
    const Vector<IVideoHost*>& Masks() const { return m_aMasks; }
    CParameterMappingSource* Source() const { return m_pSource; }
    // The source, made on first need (no host).
    CParameterMappingSource* EnsureSource();
    const TRString& Meta() const { return m_szMeta; }

private:
    // The store and parameter index a mapping target names; false when it
    // names none.
    bool ResolveTarget(const char* target, CParameterMapping*& store, unsigned& param) const;

    Vector<EffectParamSetup> m_aParams;
    Vector<IVideoHost*> m_aOverlays;
    Vector<IVideoHost*> m_aMasks;
    CParameterMappingSource* m_pSource = nullptr;
    TRString m_szMeta;
};

// Creates the effects and stores of the links in items' parameters, which
// itemEffect describes.
void CreateEffectParams(IVideoEffect* itemEffect, Vector<IVideoHost*>& items, IEffectFactory* factory);
