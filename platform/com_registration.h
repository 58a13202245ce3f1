// Registration of an in-process COM server's class under
// HKEY_CLASSES_ROOT\CLSID, as DllRegisterServer and DllUnregisterServer do.
#pragma once

#include <windows.h>

#include <string>

namespace sonavire {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
std::wstring GuidToString(REFGUID guid);

// CLSID\{clsid} = name, with InprocServer32 = modulePath and its
// ThreadingModel value. root is HKEY_CLASSES_ROOT for a machine-wide
// registration, or a per-user classes key.
HRESULT RegisterInprocServer(HKEY root, REFCLSID clsid, const wchar_t* name, const wchar_t* modulePath,
                             const wchar_t* threadingModel);
// Removes CLSID\{clsid} with everything under it; S_OK when it was not there.
HRESULT UnregisterInprocServer(HKEY root, REFCLSID clsid);

}  // namespace sonavire
