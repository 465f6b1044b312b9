/*
 * Answers an inner effect's parameter requests from stored values, replaced where a route leads to
 * one of the filter's own parameters. CParameterMapping::GetParam finds the route and asks its
 * source, which forwards to the host last given to SetHost; the answer is then converted by the
 * filter parameter's type. The host therefore has to be set before mapped values can come through.
 */
#include "ParameterMapping.h"

#include <SmartPtr.h>

#include <cmath>
#include <cstring>

// --- source ---------------------------------------------------------------------

CParameterMappingSource::~CParameterMappingSource() {
    if (m_pHost) m_pHost->Release();
}

uint32_t CParameterMappingSource::Release() {
    const uint32_t n = --m_nRef;
    if (n == 0) delete this;
    return n;
}

bool CParameterMappingSource::GetParam(unsigned index, EffectParam* out, ParamType type) {
    if (!m_pHost || !out) return false;
    if (!m_pHost->GetParam(index, out, type)) return false;
    out->type = type;
    return true;
}

void CParameterMappingSource::SetHost(IVideoHost* host) {
    // The new host is referenced before the old one is released; otherwise setting the same host
    // again could destroy it in between.
    if (host) host->AddRef();
    if (m_pHost) m_pHost->Release();
    m_pHost = host;
}

// --- mapping ----------------------------------------------------------------------

CParameterMapping::CParameterMapping() { std::memset(m_aValues, 0, sizeof(m_aValues)); }

CParameterMapping::~CParameterMapping() = default;

int32_t CParameterMapping::QueryInterface(const _GUID& iid, void** out) {
    if (iid == IID_IUnknown || iid == IID_VideoHost) return AnswerQuery(out, static_cast<IVideoHost*>(this));
    if (iid == IID_EffectData) return AnswerQuery(out, static_cast<IEffectData*>(this));
    return AnswerQuery<IUnknown>(out, nullptr);
}

uint32_t CParameterMapping::Release() {
    const uint32_t n = --m_nRef;
    if (n == 0) delete this;
    return n;
}

bool CParameterMapping::SetParam(unsigned index, EffectParam* value, bool) {
    if (index >= kMaxMappedParams || !value) return false;
    m_aValues[index] = *value;
    return true;
}

void CParameterMapping::SetStoredValues(const ParamListData& values) {
    // Replaces the values only; existing routes stay in force.
    std::memcpy(m_aValues, values.values, sizeof(m_aValues));
}

CParameterMapping::Mapping* CParameterMapping::SetMapping(unsigned index, IParameterMappingSource* source,
                                                          unsigned sourceIndex, ParamType type) {
    if (index >= kMaxMappedParams) return nullptr;
    Mapping m;
    std::memset(&m, 0, sizeof(m));
    m.source = source;
    m.sourceIndex = sourceIndex;
    m.type = type;
    // Entries of a std::map do not move, so the returned pointer stays valid while other routes
    // are added.
    Mapping& slot = m_mappings[index];
    slot = m;
    return &slot;
}

const CParameterMapping::Mapping* CParameterMapping::FindMapping(unsigned index) const {
    auto it = m_mappings.find(index);
    return it == m_mappings.end() ? nullptr : &it->second;
}

bool CParameterMapping::GetParam(unsigned index, EffectParam* out, ParamType type) {
    if (index >= kMaxMappedParams || !out) return false;
    *out = m_aValues[index];
    const Mapping* m = FindMapping(index);
    if (!m || !m->source) return true;

    EffectParam v;
    std::memset(&v, 0, sizeof(v));
    // When the source has no answer, for example without a host, the stored value stands and the
    // call still succeeds.
    if (!m->source->GetParam(m->sourceIndex, &v, m->type)) return true;

    switch (m->type) {
    case PT_List:
        // Only the value is taken from the preset, not its type. A choice outside 0 to 9 leaves
        // the stored value.
        if (v.value.i >= 0 && v.value.i <= 9) out->value = m->presets[v.value.i].value;
        return true;
    case PT_Text:
    case PT_Text2:
    case PT_EffectLink:
    case PT_EffectList: return false;  // block values are not mapped
    default: break;
    }
    if (m->type != type) return false;
    out->value = v.value;
    if (m->type == PT_Check) {
        if (m->invert) out->value.raw ^= 1;  // the box's byte, flipped in its lowest bit
    } else if (m->type == PT_Slider) {
        const double min = m->range.min, max = m->range.max;
        // Maps 0..1 onto min..max: 0.25 with a range of 10 to 30 gives 15. A min above max
        // reverses the direction, and nearly equal bounds leave the value unscaled.
        if (std::fabs(min - max) > 0.00001) out->value.f = static_cast<float>(v.value.f * (max - min) + min);
    }
    return true;
}
