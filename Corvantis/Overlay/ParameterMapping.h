// The private host each effect inside an overlay filter sees: stored values,
// some of them mapped onto the filter's own parameters, and the data blocks
// of its text, link and list parameters.
#pragma once

#include "EffectData.h"

#include <videofx.h>

#include <atomic>
#include <map>

// Reads the filter's parameters from the host of the call in progress.
class CParameterMappingSource : public IParameterMappingSource {
public:
    CParameterMappingSource() = default;
    CParameterMappingSource(const CParameterMappingSource&) = delete;
    CParameterMappingSource& operator=(const CParameterMappingSource&) = delete;

    uint32_t AddRef() override { return ++m_nRef; }
    uint32_t Release() override;
    // False without a host; the answer's type becomes type.
    bool GetParam(unsigned index, EffectParam* out, ParamType type) override;
    // Keeps one reference on host (null allowed).
    void SetHost(IVideoHost* host) override;
    IVideoHost* GetHost() const { return m_pHost; }

private:
    virtual ~CParameterMappingSource();

    std::atomic<uint32_t> m_nRef{1};
    IVideoHost* m_pHost = nullptr;
};

class CParameterMapping : public IVideoHost, public CEffectData {
public:
    // One route from a filter parameter to a stored parameter.
    struct Mapping {
        IParameterMappingSource* source;  // not owned
        uint32_t sourceIndex;
        ParamType type;  // of the filter parameter
        union {
            bool invert;  // check box
            struct {
                float min;
                float max;
            } range;                   // slider
            EffectParam presets[10];  // choice: the value for choice 0..9
        };
    };

    CParameterMapping();
    CParameterMapping(const CParameterMapping&) = delete;
    CParameterMapping& operator=(const CParameterMapping&) = delete;

    // --- IUnknown (shared by both bases) ----------------------------------------
    int32_t QueryInterface(const _GUID& iid, void** out) override;
    uint32_t AddRef() override { return ++m_nRef; }
    uint32_t Release() override;

    // --- IVideoHost ---------------------------------------------------------------
    // The stored value, or the mapped one converted for this parameter.
    bool GetParam(unsigned index, EffectParam* out, ParamType type) override;
    bool SetParam(unsigned index, EffectParam* value, bool flag) override;
    void* GetFrame(RenderInfo*, FrameParams*) override { return nullptr; }
    bool ReleaseFrame(void*, FrameParams*) override { return false; }
    void OnCustomUIEvent(UICallbackParams*) override {}
    HostInfo GetHostInfo() override { return HostInfo{nullptr, 0, 0, 0}; }

    // --- own ------------------------------------------------------------------------
    // Creates or replaces the mapping of index (below 80) and returns it for
    // the caller to fill; null for an index out of range.
    Mapping* SetMapping(unsigned index, IParameterMappingSource* source, unsigned sourceIndex, ParamType type);
    const Mapping* FindMapping(unsigned index) const;
    // All 80 stored values at once.
    void SetStoredValues(const ParamListData& values);
    const EffectParam& StoredValue(unsigned index) const { return m_aValues[index % kMaxMappedParams]; }
    uint32_t RefCount() const { return m_nRef; }

private:
    ~CParameterMapping() override;

    EffectParam m_aValues[kMaxMappedParams];
    std::atomic<uint32_t> m_nRef{1};
    std::map<unsigned, Mapping> m_mappings;
};

static_assert(sizeof(CParameterMapping::Mapping) == 8 + 4 + 4 + 120, "mapping record");
