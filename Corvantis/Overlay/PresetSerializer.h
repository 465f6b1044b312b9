// Reads the parameter elements of an overlay item, or of an effect link
// inside one, into a preset; texts, links and lists go into data blocks.
#pragma once

#include "EffectData.h"

#include <EffectPreset.h>
#include <videofx.h>

class TiXmlElement;

class CPresetSerializer {
public:
    // Appends one value per parameter child; true when the preset then
    // holds at least one value. A value of an unknown type ends the read.
    static bool Get(const TiXmlElement* element, CEffectPreset* preset, IEffectData* store);
    // One value whose type is already in value->type.
    static bool GetParamInternal(const TiXmlElement* element, EffectParam* value, IEffectData* store);
    // A link record from a link element; true when its preset was kept.
    static bool GetEffectParam(const TiXmlElement* element, EffectLink* link);
};
