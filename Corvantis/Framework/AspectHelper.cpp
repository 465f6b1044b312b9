#include "AspectHelper.h"

#include <algorithm>
#include <cmath>

void AspectHelper::Init(const RenderInfo* info, bool fieldDoubling, bool stretch) {
    m_fAspect = 1;
    m_bAspectKnown = false;
    if (info && (info->flags & RI_PixelAspect)) {
        // A missing or nonsensical aspect counts as square pixels; others
        // are kept within 1/1000 .. 1000 so that every product stays finite.
        const double aspect = info->pixelAspect;
        m_fAspect = !(aspect > 0) || !std::isfinite(aspect) ? 1.0f
                                                            : static_cast<float>(std::clamp(aspect, 1e-3, 1e3));
        m_bAspectKnown = true;
    }
    // A field render: the field code is valid (0x20) and names one field.
    if (info && fieldDoubling && (info->flags & RI_Field) && info->field < 3) {
        m_fAspect *= 2;
        m_bAspectKnown = true;
    }
    m_fXUnit = m_fYUnit = 1;
    m_bNoStretch = true;
    float cx, cy;
    if (m_fAspect > 1) {
        m_bNoStretch = !stretch;
        cx = m_fAspect;
        cy = 1;
    } else {
        cx = 1;
        cy = (info && (info->flags & RI_PixelAspect)) ? 1 / m_fAspect : 1;
    }
    const float n = std::sqrt(cx * cx + cy * cy);
    if (n > 0) {
        m_fXUnit = cx / n;
        m_fYUnit = cy / n;
    }
    m_nAspect1024 = static_cast<int32_t>(m_fAspect * 1024);
}
