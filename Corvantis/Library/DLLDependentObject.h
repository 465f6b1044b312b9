// Base of the library object and every effect: counts live objects so the
// host can tell when the library may be unloaded.
#pragma once

#include <atomic>
#include <cstdint>

class DLLDependentObject {
public:
    DLLDependentObject() { ++m_nInstanceCount; }
    DLLDependentObject(const DLLDependentObject&) { ++m_nInstanceCount; }
    DLLDependentObject& operator=(const DLLDependentObject&) = default;
    virtual ~DLLDependentObject() { --m_nInstanceCount; }

    inline static std::atomic<int32_t> m_nInstanceCount{0};
};
