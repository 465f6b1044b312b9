/*
 * Keeps the overlay engine's data blocks (texts, effect links and lists of links) in numbered
 * slots and hands them out through type-checked reads. Allocate appends a slot and returns its
 * index; EffectDataText, EffectDataLink and EffectDataList turn the index in a parameter value
 * back into a pointer once type and kind agree. A freed slot stays in place, empty, so the other
 * indices keep their meaning. Blocks made by an allocator go back to it, which releases the
 * effects and mappings their links own.
 */
#include "EffectData.h"

#include "ParameterMapping.h"

#include <SmartPtr.h>

#include <cstdlib>
#include <cstring>
#include <new>

void ReleaseEffectLink(EffectLink& link) {
    if (link.pEffect) link.pEffect->Release();
    if (link.pMapping) link.pMapping->Release();
    link.pEffect = nullptr;
    link.pMapping = nullptr;
}

// --- allocators ---------------------------------------------------------------

int32_t CBasicAllocator::QueryInterface(const _GUID& iid, void** out) {
    if (iid == IID_IUnknown || iid == IID_MemoryAllocator) return AnswerQuery(out, static_cast<IMemoryAllocator*>(this));
    return AnswerQuery<IUnknown>(out, nullptr);
}

uint32_t CBasicAllocator::Release() {
    const uint32_t n = --m_nRef;
    if (n == 0) delete this;
    return n;
}

// A zero size still gets one byte, so null means failure alone. The zero fill matters for links: a
// record freed before it was filled has null pointers, which ReleaseEffectLink skips.
bool CBasicAllocator::Allocate(void** out, size_t size) {
    if (!out) return false;
    *out = std::calloc(size ? size : 1, 1);
    return *out != nullptr;
}

void CEffectLinkAllocator::Free(void* block) {
    if (!block) return;
    ReleaseEffectLink(*static_cast<EffectLink*>(block));
    std::free(block);
}

bool CEffectListAllocator::Allocate(void** out, size_t) {
    if (!out) return false;
    *out = new (std::nothrow) EffectLinkList;
    return *out != nullptr;
}

void CEffectListAllocator::Free(void* block) {
    if (!block) return;
    auto* list = static_cast<EffectLinkList*>(block);
    // EffectLink is a plain record without a destructor, so deleting the list would not release
    // what its links own.
    for (EffectLink& link : *list) ReleaseEffectLink(link);
    delete list;
}

// --- block store --------------------------------------------------------------

CEffectData::~CEffectData() {
    for (size_t i = 0; i < m_aBlocks.size(); ++i) Free(static_cast<int>(i));
}

const CEffectData::EffectData* CEffectData::Block(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_aBlocks.size()) return nullptr;
    return &m_aBlocks[static_cast<size_t>(index)];
}

int CEffectData::Allocate(int size, IMemoryAllocator* allocator) {
    if (size < 0) return -1;
    try {
        EffectData block{size, nullptr, allocator, EDK_Bytes};
        if (allocator) {
            // Only our own allocators say what their blocks hold.
            auto* own = dynamic_cast<CBasicAllocator*>(allocator);
            block.kind = own ? own->Kind() : EDK_Bytes;
            // The slot holds a reference on its allocator until Free; a failed allocation gives it
            // back at once.
            allocator->AddRef();
            if (!allocator->Allocate(&block.data, static_cast<size_t>(size)) || !block.data) {
                allocator->Release();
                return -1;
            }
        } else {
            block.data = std::calloc(size ? static_cast<size_t>(size) : 1, 1);
            if (!block.data) return -1;
        }
        m_aBlocks.add(block);
        return static_cast<int>(m_aBlocks.size() - 1);
    } catch (...) {
        return -1;
    }
}

void* CEffectData::GetData(int index) {
    const EffectData* b = Block(index);
    return b ? b->data : nullptr;
}

int CEffectData::GetSize(int index) {
    const EffectData* b = Block(index);
    return b ? b->size : 0;
}

int CEffectData::GetKind(int index) {
    const EffectData* b = Block(index);
    return b && b->data ? b->kind : EDK_None;
}

bool CEffectData::ReSize(int index, int size) {
    const EffectData* b = Block(index);
    // A block from an allocator keeps its size, since realloc fits only the store's own calloc
    // memory; freed slots are refused too.
    if (!b || b->allocator || !b->data || size < 0) return false;
    void* data = std::realloc(b->data, size ? static_cast<size_t>(size) : 1);
    if (!data) return false;
    EffectData& w = m_aBlocks[static_cast<size_t>(index)];
    // Growth is zero-filled like a new block: from 4 to 10 bytes, bytes 4 to 9 are cleared.
    // Pointers from an earlier GetData may be stale by now.
    if (size > w.size) std::memset(static_cast<uint8_t*>(data) + w.size, 0, static_cast<size_t>(size - w.size));
    w.data = data;
    w.size = size;
    return true;
}

bool CEffectData::Free(int index) {
    if (!Block(index)) return false;
    EffectData& b = m_aBlocks[static_cast<size_t>(index)];
    if (!b.data) return true;
    void* data = b.data;
    IMemoryAllocator* allocator = b.allocator;
    // The slot is emptied before the memory goes, so a call back into the store during the release
    // finds no block. A second Free just returns true.
    b = EffectData{0, nullptr, nullptr, EDK_None};
    if (allocator) {
        allocator->Free(data);
        allocator->Release();
    } else {
        std::free(data);
    }
    return true;
}

// --- typed reads -----------------------------------------------------------------

const char* EffectDataText(IEffectData* store, const EffectParam& value) {
    if (!store || (value.type != PT_Text && value.type != PT_Text2)) return nullptr;
    const int index = value.value.block.index;
    if (store->GetKind(index) != EDK_Bytes) return nullptr;
    const int size = store->GetSize(index);
    const char* text = static_cast<const char*>(store->GetData(index));
    // A text is terminated inside its block.
    if (!text || size <= 0 || !std::memchr(text, 0, static_cast<size_t>(size))) return nullptr;
    return text;
}

EffectLink* EffectDataLink(IEffectData* store, const EffectParam& value) {
    if (!store || value.type != PT_EffectLink) return nullptr;
    const int index = value.value.block.index;
    // The size is checked as well because Allocate takes the size the caller names: a 100-byte
    // block made with the link allocator would be read past its end.
    if (store->GetKind(index) != EDK_Link || store->GetSize(index) < kEffectLinkBlockSize) return nullptr;
    return static_cast<EffectLink*>(store->GetData(index));
}

EffectLinkList* EffectDataList(IEffectData* store, const EffectParam& value) {
    if (!store || value.type != PT_EffectList) return nullptr;
    const int index = value.value.block.index;
    // No size check here: the list allocator ignores the requested size, so the recorded number
    // says nothing about the list.
    if (store->GetKind(index) != EDK_List) return nullptr;
    return static_cast<EffectLinkList*>(store->GetData(index));
}

// --- parameter lists ------------------------------------------------------------

ParamListData::ParamListData(IVideoEffect* effect) {
    std::memset(values, 0, sizeof(values));
    if (!effect) return;
    for (unsigned n = 0; n < kMaxMappedParams; ++n) {
        EffectParamSetup setup;
        std::memset(&setup, 0, sizeof(setup));
        // Enumeration ends at the first index the effect refuses, or after 80; values not reached
        // stay zero.
        if (!effect->EnumParam(n, &setup)) break;
        values[n] = setup.def;
    }
}

ParamListData::ParamListData(const CEffectPreset* preset) {
    std::memset(values, 0, sizeof(values));
    if (!preset) return;
    for (size_t n = 0; n < kMaxMappedParams && n < preset->GetParamCount(); ++n) values[n] = *preset->GetParam(n);
}
