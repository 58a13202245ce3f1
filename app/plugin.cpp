// Construction, destruction and the operation table of the effect object.
#include "app/plugin.h"

#include <objbase.h>

#include <cstring>
#include <new>

#include "app/render_window.h"
#include "engine/audio/audio_manager.h"
#include "engine/frame_pool.h"
#include "host/host_services.h"
#include "platform/exception_barrier.h"
#include "ui/dialog_pavo.h"
#include "video/presentation.h"
#include "video/video_manager.h"

namespace sonavire {

float g_codecCensus = 0.0f;
HINSTANCE g_moduleInstance = nullptr;

namespace {

PlugIn& Self(RQEffect* effect) { return *static_cast<PlugIn*>(effect); }

// Returns true when the object's memory must be kept: threads of it left
// running at a stop still use it.
bool DestroyPlugIn(PlugIn& p) {
  // A host may destroy the object while it plays (a session closed while
  // playing, a crashed host's recovery): playback stops first, so that no
  // thread of it goes on with what is deleted next.
  if (p.running || p.opened) Stop(p);
  const bool keep = p.keptForThreads > 0;
  p.transportListener = nullptr;
  delete p.mainWindow;
  p.mainWindow = nullptr;
  delete p.audioManager;
  p.audioManager = nullptr;
  delete p.standbyAudio;
  p.standbyAudio = nullptr;
  delete p.joinedFrom;
  p.joinedFrom = nullptr;
  delete p.spareAudio;
  p.spareAudio = nullptr;
  delete p.videoManager;
  p.videoManager = nullptr;
  delete p.framePool;
  p.framePool = nullptr;
  if (p.renderWindow && IsWindow(p.renderWindow)) DestroyWindow(p.renderWindow);
  p.renderWindow = nullptr;
  UnregisterClassW(p.renderClassName, p.renderClassInstance);
  CoUninitialize();
  if (keep) {
    // The effect lock, the DirectDraw library and the object itself stay.
    LogLine(
        &p,
        "Sonavire: threads left running at a stop may still reach this effect object; its memory is kept for them.");
    return true;
  }
  DeleteCriticalSection(&p.lock);
  ReleaseKeptDirectDraw(p.presentation);
  if (p.presentation.ddrawLibrary) FreeLibrary(p.presentation.ddrawLibrary);
  p.presentation.ddrawLibrary = nullptr;
  return false;
}

// Every entry of the table runs behind the exception barrier: what it cannot
// finish ends quietly with the result the host expects of a failure (for
// each slot the base class's default).
RQEffect* SONAVIRE_THISCALL OpDestroy(RQEffect* self, unsigned flags) {
  ExceptionBarrier([&] {
    PlugIn* p = static_cast<PlugIn*>(self);
    if (DestroyPlugIn(*p)) return;
    p->~PlugIn();
    if (flags & kDestroyFreesMemory) ::operator delete(p);
  });
  return self;
}

void __stdcall OpGetName(RQEffect*, char* text) {
  ExceptionBarrier([&] {
    if (text) std::strncpy(text, "Sonavire", kEffectNameBytes);
  });
}
void __stdcall OpStart(RQEffect* self) {
  ExceptionBarrier([&] { Start(Self(self)); });
}
// A block that cannot be made is silence.
int __stdcall OpProcess(RQEffect* self, int, HostChannel** channels, int) {
  return ExceptionBarrier(
      1, [&] { return Process(Self(self), channels); },
      [&] {
        if (channels) WriteSilence(channels);
      });
}
void __stdcall OpStop(RQEffect* self) {
  ExceptionBarrier([&] { Stop(Self(self)); });
}

bool __stdcall OpGetLabel(RQEffect*, int, int index, char* text) {
  return ExceptionBarrier(false, [&] {
    if (text && index == 0) std::strcpy(text, "Input");
    else if (text && index == 1) std::strcpy(text, "Sonavire");
    return true;
  });
}
int __stdcall OpForward2(RQEffect* self, int, int) {
  return ExceptionBarrier(0, [&] { return self->ops->ForwardHost129(self); });
}
int __stdcall OpForward3(RQEffect* self, int, int) {
  return ExceptionBarrier(0, [&] { return self->ops->ForwardHost130(self); });
}
void __stdcall OpSetValue(RQEffect* self, int id, void* data, int) {
  ExceptionBarrier([&] { SetValue(Self(self), id, data); });
}
int __stdcall OpGetValue(RQEffect* self, int id, void* data) {
  return ExceptionBarrier(0, [&] { return GetValue(Self(self), id, data); });
}
int __stdcall OpGetChannelInfo(RQEffect* self, int index, int kind, void* descriptor) {
  return ExceptionBarrier(0, [&] { return GetChannelInfo(Self(self), index, kind, descriptor); });
}
HWND __stdcall OpGetWindow(RQEffect* self) {
  return ExceptionBarrier(HWND{}, [&] {
    DialogPAVO* main = Self(self).mainWindow;
    return main ? main->window : nullptr;
  });
}
void __stdcall OpSaveState(RQEffect* self) {
  ExceptionBarrier([&] {
    if (DialogPAVO* main = Self(self).mainWindow) main->SavePlaylist();
  });
}
void __stdcall OpRestoreState(RQEffect* self) {
  ExceptionBarrier([&] {
    if (DialogPAVO* main = Self(self).mainWindow) main->RestorePlaylist();
  });
}
void __stdcall OpSetSampleRate(RQEffect* self, int rate, int flag) {
  ExceptionBarrier([&] {
    if (flag == 1) Self(self).sampleRate = rate;
  });
}
void __stdcall OpSetBlockSize(RQEffect* self, int frames, int flag) {
  ExceptionBarrier([&] {
    if (flag == 1) Self(self).blockSize = frames;
  });
}
void __stdcall OpDeclareValues(RQEffect* self) {
  ExceptionBarrier([&] { DeclareValues(Self(self)); });
}

RQEffectOps MakePlugInOps() {
  RQEffectOps ops = kRQEffectDefaults;
  ops.Destroy = OpDestroy;
  ops.GetName = OpGetName;
  ops.Start = OpStart;
  ops.Process = OpProcess;
  ops.Stop = OpStop;
  ops.GetLabel = OpGetLabel;
  ops.ForwardHost2 = OpForward2;
  ops.ForwardHost3 = OpForward3;
  ops.SetValue = OpSetValue;
  ops.GetValue = OpGetValue;
  ops.GetChannelInfo = OpGetChannelInfo;
  ops.GetWindow = OpGetWindow;
  ops.SaveState = OpSaveState;
  ops.RestoreState = OpRestoreState;
  ops.SetSampleRate = OpSetSampleRate;
  ops.SetBlockSize = OpSetBlockSize;
  ops.DeclareValues = OpDeclareValues;
  return ops;
}

const RQEffectOps kPlugInOps = MakePlugInOps();

}  // namespace

void PostMainWindow(PlugIn& p, UINT message) {
  DialogPAVO* main = p.mainWindow;
  if (main && main->window) PostMessageW(main->window, message, 0, 0);
}

bool VideoPresentAndWaiting(const PlugIn& p) {
  const VideoBufferingManager* video = p.videoManager;
  return video && !p.pictureBehind && video->videoPresent && video->playbackState != kStatePlaying;
}

bool PictureNotReadyToStart(const PlugIn& p) {
  const VideoBufferingManager* video = p.videoManager;
  return VideoPresentAndWaiting(p) || (video && video->videoPresent && !video->pictureShown);
}

void ReplaceRetiredManagers(PlugIn& p) {
  // The surfaces and the frame pool this stop forgot stay with the
  // presentation thread it left running; the next playback's are released
  // again.
  p.presentation.presentationLeft = 0;
  if (AudioBufferingManager* old = p.audioManager; old && old->retired) {
    ++p.keptForThreads;
    auto* fresh = new (std::nothrow) AudioBufferingManager(&p.context, p.renderWindow, p.instanceNumber);
    // The processing call reads the pointer.
    HostLock hold(&p);
    p.audioManager = fresh;
  }
  if (VideoBufferingManager* old = p.videoManager; old && old->retired) {
    ++p.keptForThreads;
    auto* fresh = new (std::nothrow) VideoBufferingManager(&p.context, p.renderWindow, p.instanceNumber);
    // The host's choice of format outlasts the manager.
    if (fresh) fresh->videoFormat = old->videoFormat;
    // The processing call reads the pointer under the host lock.
    HostLock hold(&p);
    p.videoManager = fresh;
  }
}

double PictureSeconds(const PlugIn& p) {
  const VideoBufferingManager* video = p.videoManager;
  if (!video || p.pictureBehind || !video->videoPresent || !video->outputConnected) return -1.0;
  return video->duration > 0 ? static_cast<double>(video->duration) / 1e7 : 0.0;
}

bool PictureStreamEnded(const PlugIn& p) { return p.videoManager && !p.pictureBehind && p.videoManager->endOfStream; }

void LogFileLine(PlugIn& p, const char* what) {
  const wchar_t* name = p.fileName;
  for (const wchar_t* c = p.fileName; *c; ++c)
    if (*c == L'\\' || *c == L'/') name = c + 1;
  // Short enough for the log's line with any `what` of this code.
  char narrow[200] = {};
  if (!WideCharToMultiByte(CP_ACP, 0, name, -1, narrow, sizeof narrow, nullptr, nullptr))
    narrow[sizeof narrow - 1] = 0;
  LogLine(&p, "%s: %s", what, narrow);
}

RQEffect* MakeEffect(HostCallback callback, int loadValue, HWND parent) { return CreatePlugIn(callback, loadValue, parent); }

PlugIn* CreatePlugIn(HostCallback callback, int loadValue, HWND parent) {
  PlugIn* p = new (std::nothrow) PlugIn;
  if (!p) return nullptr;
  InitEffectBase(*p, callback, loadValue, parent);
  p->ops = &kPlugInOps;
  InitializeCriticalSection(&p->lock);

  p->presentation.ddrawLibrary = LoadLibraryW(L"ddraw.dll");
  if (p->presentation.ddrawLibrary)
    p->presentation.directDrawCreateEx = GetProcAddress(p->presentation.ddrawLibrary, "DirectDrawCreateEx");
  wcscpy(p->renderClassName, L"Sonavire.RenderWindow");
  p->renderClassInstance = g_moduleInstance;

  // Hidden until the host shows it.
  p->mainWindow = new (std::nothrow)
      DialogPAVO(&p->context, p->parentWindow, 0, 0, kMainWindowWidth, kMainWindowHeight, GetSysColor(COLOR_BTNFACE));
  p->transportListener = p->mainWindow;
  CreateRenderWindow(*p);
  p->instanceNumber = CallHost(p, kServiceInstance);
  p->sampleRate = CallHost(p, kServiceSampleRate, 1, 1);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  p->audioManager = new (std::nothrow) AudioBufferingManager(&p->context, p->renderWindow, p->instanceNumber);
  p->videoManager = new (std::nothrow) VideoBufferingManager(&p->context, p->renderWindow, p->instanceNumber);
  // The census is a fact of the machine: it is counted once per process.
  static bool censusTaken = false;
  if (CallHost(p, kServiceInstance) == 0 && p->audioManager && !censusTaken) {
    g_codecCensus = p->audioManager->CountKnownFilters();
    censusTaken = true;
  }
  return p;
}

}  // namespace sonavire
