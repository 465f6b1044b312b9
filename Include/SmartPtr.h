// Reference counting helpers for contract objects: an owning pointer that
// releases its reference when it goes out of scope, the counting half of an
// implementation, and the answer of a QueryInterface.
#pragma once

#include "videofx.h"

#include <atomic>

template <class T>
class SmartPtr {
public:
    SmartPtr() = default;
    // Adopts the reference p carries (as from a Create or QueryInterface).
    explicit SmartPtr(T* p) : m_p(p) {}
    SmartPtr(const SmartPtr& o) : m_p(o.m_p) {
        if (m_p) m_p->AddRef();
    }
    SmartPtr(SmartPtr&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    SmartPtr& operator=(SmartPtr o) noexcept {
        T* t = m_p;
        m_p = o.m_p;
        o.m_p = t;
        return *this;
    }
    ~SmartPtr() { Reset(); }

    // Asks from for interface iid; empty when it has none.
    template <class U>
    static SmartPtr Query(U* from, const _GUID& iid) {
        void* out = nullptr;
        if (from && from->QueryInterface(iid, &out) == S_OK) return SmartPtr(static_cast<T*>(out));
        return SmartPtr();
    }

    void Reset() {
        if (m_p) m_p->Release();
        m_p = nullptr;
    }
    // Gives up the reference without releasing it.
    T* Detach() {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

// AddRef and Release for an object created with a count of 1 whose last
// Release deletes it.
template <class Base>
class RefCounted : public Base {
public:
    uint32_t AddRef() override { return ++m_nRef; }
    uint32_t Release() override {
        const uint32_t n = --m_nRef;
        if (n == 0) delete this;
        return n;
    }
    uint32_t RefCount() const { return m_nRef; }

private:
    std::atomic<uint32_t> m_nRef{1};
};

// Stores answer in *out and adds a reference to it; a null answer means the
// object lacks the interface.
template <class T>
int32_t AnswerQuery(void** out, T* answer) {
    if (!out) return E_NOINTERFACE;
    *out = answer;
    if (!answer) return E_NOINTERFACE;
    answer->AddRef();
    return S_OK;
}
