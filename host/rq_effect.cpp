#include "host/rq_effect.h"

#include "host/host_services.h"
#include "platform/exception_barrier.h"

namespace sonavire {
namespace {

// The defaults that do something run it behind the exception barrier; the
// others only return their constant.
RQEffect* SONAVIRE_THISCALL BaseDestroy(RQEffect* self, unsigned flags) {
  ExceptionBarrier([&] {
    if (flags & kDestroyFreesMemory) ::operator delete(self);
  });
  return self;
}
void __stdcall BaseGetName(RQEffect*, char*) {}
void __stdcall BaseStart(RQEffect*) {}
int __stdcall BaseProcess(RQEffect*, int, HostChannel**, int) { return 1; }
void __stdcall BaseStop(RQEffect*) {}
bool __stdcall BaseGetLabel(RQEffect*, int, int, char*) { return false; }
int __stdcall BaseForward129(RQEffect* self) {
  return ExceptionBarrier(0, [&] { return CallHost(self, kServiceOperation6Result); });
}
int __stdcall BaseForward130(RQEffect* self) {
  return ExceptionBarrier(0, [&] { return CallHost(self, kServiceOperation7Result); });
}
int __stdcall BaseForward2(RQEffect* self, int a, int b) {
  return ExceptionBarrier(0, [&] { return CallHost(self, kServiceDefault2, a, b); });
}
int __stdcall BaseForward3(RQEffect* self, int a, int b) {
  return ExceptionBarrier(0, [&] { return CallHost(self, kServiceDefault3, a, b); });
}
void __stdcall BaseSetValue(RQEffect*, int, void*, int) {}
int __stdcall BaseGetValue(RQEffect*, int, void*) { return 0; }
int __stdcall BaseGetChannelInfo(RQEffect*, int, int, void*) { return 0; }
HWND __stdcall BaseGetWindow(RQEffect*) { return nullptr; }
int __stdcall BaseReserved14(RQEffect*, int) { return 0; }
int __stdcall BaseReserved15(RQEffect*, int, int, int, int, int, int, int) { return 1; }
int __stdcall BaseReserved16(RQEffect*, int, int) { return 1; }
void __stdcall BaseSaveState(RQEffect*) {}
void __stdcall BaseRestoreState(RQEffect*) {}
void __stdcall BaseSetSampleRate(RQEffect*, int, int) {}
void __stdcall BaseSetBlockSize(RQEffect*, int, int) {}
void __stdcall BaseReserved21(RQEffect*, int, int, int) {}
int __stdcall BaseReserved22(RQEffect*, int, int, int) { return 0; }
int __stdcall BaseReserved23(RQEffect*, int, int, int, int, int, int, int, int, int, int, int) { return 0; }
int __stdcall BaseReserved24(RQEffect*, int, int, int, int) { return 0; }
void __stdcall BaseDeclareValues(RQEffect*) {}

}  // namespace

const RQEffectOps kRQEffectDefaults = {
    BaseDestroy,      BaseGetName,        BaseStart,         BaseProcess,        BaseStop,
    BaseGetLabel,     BaseForward129,     BaseForward130,    BaseForward2,       BaseForward3,
    BaseSetValue,     BaseGetValue,       BaseGetChannelInfo, BaseGetWindow,     BaseReserved14,
    BaseReserved15,   BaseReserved16,     BaseSaveState,     BaseRestoreState,   BaseSetSampleRate,
    BaseSetBlockSize, BaseReserved21,     BaseReserved22,    BaseReserved23,     BaseReserved24,
    BaseDeclareValues,
};

void InitEffectBase(RQEffect& effect, HostCallback callback, int loadValue, HWND parent) {
  effect.ops = &kRQEffectDefaults;
  effect.callback = callback;
  effect.zeroByte = 0;
  effect.loadValue = loadValue;
  effect.zeroWords[0] = effect.zeroWords[1] = 0;
  effect.parentWindow = parent;
  effect.two = 2;
}

}  // namespace sonavire
