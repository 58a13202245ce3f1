// The entry points of sonavire_vdec.dll, an in-process COM server with one
// class: the video decoder filter.
#include <windows.h>

#include <objbase.h>

#include "platform/class_factory.h"
#include "platform/com_registration.h"
#include "platform/exception_barrier.h"
#include "platform/module_lock.h"
#include "video/decoder/decoder_ids.h"
#include "video/decoder/video_decoder.h"

namespace {
HINSTANCE g_module = nullptr;
}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (clsid != sonavire::vdec::kClsidSonavireVideoDecoder) return CLASS_E_CLASSNOTAVAILABLE;
  return sonavire::ComBarrier(
      [&] { return sonavire::ClassFactory::Create(&sonavire::vdec::VideoDecoder::CreateInstance, iid, out); });
}

STDAPI DllCanUnloadNow() { return sonavire::ModuleInUse() ? S_FALSE : S_OK; }

// Registered by class identifier only: the player creates the decoder by its
// identifier, so it stays out of the filter categories and intelligent
// connect never picks it on its own.
STDAPI DllRegisterServer() {
  return sonavire::ComBarrier([] {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(g_module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return E_FAIL;
    return sonavire::RegisterInprocServer(HKEY_CLASSES_ROOT, sonavire::vdec::kClsidSonavireVideoDecoder,
                                          sonavire::vdec::kDecoderName, path, L"Both");
  });
}

STDAPI DllUnregisterServer() {
  return sonavire::ComBarrier(
      [] { return sonavire::UnregisterInprocServer(HKEY_CLASSES_ROOT, sonavire::vdec::kClsidSonavireVideoDecoder); });
}
