// The library's two exports and its entry function.
#include <windows.h>

#include <cstring>

#include "host/host_interface.h"
#include "host/module.h"
#include "platform/exception_barrier.h"

using sonavire::HostCallback;
using sonavire::RQEffect;

extern "C" {

void __stdcall GetInfoEffect(char* name, int* number, int* info) {
  sonavire::ExceptionBarrier([&] {
    if (name) std::strncpy(name, "Sonavire", sonavire::kEffectNameBytes);
    if (number) *number = 75;
    if (info) {
      info[0] = 0;
      info[1] = 2;
      info[4] = 1;
    }
  });
}

// An object that cannot be made is null to the host, whatever the reason.
RQEffect* __stdcall LoadEffect(HostCallback callback, int value, HWND parent) {
  return sonavire::ExceptionBarrier(static_cast<RQEffect*>(nullptr),
                                    [&]() -> RQEffect* { return sonavire::MakeEffect(callback, value, parent); });
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  sonavire::ExceptionBarrier([&] {
    if (reason == DLL_PROCESS_ATTACH) sonavire::g_moduleInstance = instance;
  });
  return TRUE;
}

}  // extern "C"
