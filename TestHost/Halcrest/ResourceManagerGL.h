// The stand-in's GL resource manager: one headless EGL context and the GL
// objects of the test host, behind the host bundle's manager interface.
#pragma once

#include <videofx.h>

class IResourceManagerGL;

// The process's manager (not reference counted).
IResourceManagerGL* GetHalcrestResourceManagerGL();
