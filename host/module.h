// The module's instance handle, recorded at process attach: the plug-in's
// window classes and its resources belong to it.
#pragma once

#include <windows.h>

namespace sonavire {

extern HINSTANCE g_moduleInstance;

}  // namespace sonavire
