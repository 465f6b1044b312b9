// Pixel aspect of one render and the unit vector of the axis factors.
#pragma once

#include <videofx.h>

#include <cstdint>

class AspectHelper {
public:
    // fieldDoubling: a field render (flag 0x20, field code below 3) doubles
    // the aspect. stretch: with an
    // aspect above 1 the picture is stretched (no stretch = not stretch).
    void Init(const RenderInfo* info, bool fieldDoubling, bool stretch);

    float m_fAspect = 1;  // pixel width / height
    float m_fXUnit = 1;
    float m_fYUnit = 1;
    bool m_bAspectKnown = false;
    bool m_bNoStretch = true;
    int32_t m_nAspect1024 = 1024;
};
