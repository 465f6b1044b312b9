// The overlay engine's data blocks: the record of one linked built-in effect,
// the block store behind IEffectData, the allocators that own link and list
// blocks, and the 80-value parameter list the engine's stores start from.
#pragma once

#include <EffectPreset.h>
#include <Vector.h>
#include <videofx.h>

#include <atomic>
#include <cstdint>

class CParameterMapping;

// Parameter values an overlay store holds; indices from here on are refused.
constexpr unsigned kMaxMappedParams = 80;
// Preset values one link keeps, and the room its record has for them.
constexpr int kMaxLinkPresetValues = 82;
constexpr int kLinkPresetRoom = 83;
// The length half of a link and of a list parameter value.
constexpr int kEffectLinkBlockSize = 1220;
constexpr int kEffectListBlockSize = 24;

#pragma pack(push, 4)
// One linked built-in effect. Owns its effect and its mapping once made.
struct EffectLink {
    char szLibraryName[100];
    char szEffectName[100];
    int32_t nPresetCount;
    EffectParam presetValues[kLinkPresetRoom];
    IVideoEffect* pEffect;
    CParameterMapping* pMapping;
    int32_t nVisible;
};
#pragma pack(pop)

static_assert(sizeof(EffectLink) == kEffectLinkBlockSize, "EffectLink is a 1220-byte record");
static_assert(offsetof(EffectLink, nPresetCount) == 200 && offsetof(EffectLink, presetValues) == 204 &&
                  offsetof(EffectLink, pEffect) == 1200 && offsetof(EffectLink, pMapping) == 1208 &&
                  offsetof(EffectLink, nVisible) == 1216,
              "EffectLink offsets");

using EffectLinkList = Vector<EffectLink>;

// Releases the effect and the mapping a link owns and clears both pointers.
void ReleaseEffectLink(EffectLink& link);

// Heap allocator of zero-filled blocks; derived classes say what the blocks
// hold and how they are freed.
class CBasicAllocator : public IMemoryAllocator {
public:
    int32_t QueryInterface(const _GUID& iid, void** out) override;
    uint32_t AddRef() override { return ++m_nRef; }
    uint32_t Release() override;
    bool Allocate(void** out, size_t size) override;
    bool AllocatePicture(uint8_t**, int, int, int, int*) override { return false; }
    void FreePicture(uint8_t*) override {}

    virtual EffectDataKind Kind() const = 0;

protected:
    CBasicAllocator() = default;
    ~CBasicAllocator() override = default;

private:
    std::atomic<uint32_t> m_nRef{1};
};

// Blocks holding one EffectLink.
class CEffectLinkAllocator : public CBasicAllocator {
public:
    void Free(void* block) override;
    EffectDataKind Kind() const override { return EDK_Link; }
};

// Blocks holding an EffectLinkList (the requested size is ignored).
class CEffectListAllocator : public CBasicAllocator {
public:
    bool Allocate(void** out, size_t size) override;
    void Free(void* block) override;
    EffectDataKind Kind() const override { return EDK_List; }
};

// The block operations of IEffectData; QueryInterface and the counting are
// left to the class that derives from it. Not copyable.
class CEffectData : public IEffectData {
public:
    struct EffectData {
        int32_t size;
        void* data;
        IMemoryAllocator* allocator;
        EffectDataKind kind;
    };

    CEffectData() = default;
    CEffectData(const CEffectData&) = delete;
    CEffectData& operator=(const CEffectData&) = delete;
    ~CEffectData() override;

    int Allocate(int size, IMemoryAllocator* allocator) override;
    void* GetData(int index) override;
    int GetSize(int index) override;
    bool ReSize(int index, int size) override;
    bool Free(int index) override;
    int GetKind(int index) override;

    size_t BlockCount() const { return m_aBlocks.size(); }

private:
    const EffectData* Block(int index) const;

    Vector<EffectData> m_aBlocks;
};

// The block a parameter value points to, checked against the parameter's
// type and the block's kind; null when anything disagrees.
const char* EffectDataText(IEffectData* store, const EffectParam& value);
EffectLink* EffectDataLink(IEffectData* store, const EffectParam& value);
EffectLinkList* EffectDataList(IEffectData* store, const EffectParam& value);

// A parameter value that points to no block.
inline EffectParam NoBlock(ParamType type) {
    EffectParam p{};
    p.value.block.index = -1;
    p.value.block.length = 0;
    p.type = type;
    return p;
}

// 80 parameter values by index.
struct ParamListData {
    explicit ParamListData(IVideoEffect* effect);
    explicit ParamListData(const CEffectPreset* preset);

    EffectParam values[kMaxMappedParams];
};
