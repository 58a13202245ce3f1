// Opening, starting, stopping, pausing and seeking the current file, with
// both managers: the sound feeds the host's blocks, the picture the render
// window.
#include <algorithm>
#include <iterator>
#include <cwchar>
#include <new>
#include <vector>

#include "app/effect_lock.h"
#include "app/plugin.h"
#include "app/render_window.h"
#include "engine/audio/audio_capture.h"
#include "engine/audio/audio_manager.h"
#include "engine/frame_pool.h"
#include "engine/free_picture.h"
#include "host/host_services.h"
#include "platform/debug_trace.h"
#include "platform/microsecond_clock.h"
#include "video/presentation.h"
#include "video/transport_listener.h"
#include "video/video_info.h"
#include "video/video_manager.h"

namespace sonavire {

namespace {

// Graph positions and durations are in 100 ns units.
constexpr LONGLONG kUnitsPerMs = 10000;
// A seek at or beyond the end goes this far before it instead.
constexpr LONGLONG kSeekBeforeEndMs = 100;


bool IsWindowHandle(HWND w) { return w && IsWindow(w); }

// The longer of the two managers' durations (100 ns); a missing manager counts as 0.
LONGLONG LongerDuration(const PlugIn& p) {
  const LONGLONG audio = p.audioManager ? p.audioManager->duration : 0;
  const LONGLONG video = p.videoManager ? p.videoManager->duration : 0;
  return audio > video ? audio : video;
}

void Repaint(HWND w) {
  InvalidateRect(w, nullptr, TRUE);
  UpdateWindow(w);
}

// The sound outputs nothing while the file changes under it: the audio
// manager's flag is read by the host's processing call, which while it is
// set writes silence and touches nothing else of the managers. So the slow
// work of a change (graphs stopped, taken apart and built, DirectDraw,
// windows) runs outside the host lock, and the processing thread waits only
// for the moments in which the flag and the prepared fields change. The
// presentation needs no flag: the change stops it before anything it uses.
void SetInformationOnly(PlugIn& p, int state) {
  if (p.audioManager) {
    HostLock hold(&p);
    p.audioManager->infoOnly = state ? 1 : 0;
  }
}

// Keeps the managers out of the processing call while a file is opened or
// closed, for the scope's life.
class FileChange {
 public:
  explicit FileChange(PlugIn& p) : p_(p) { SetInformationOnly(p_, 1); }
  ~FileChange() { SetInformationOnly(p_, 0); }
  FileChange(const FileChange&) = delete;
  FileChange& operator=(const FileChange&) = delete;

 private:
  PlugIn& p_;
};

}  // namespace

void RetireJoined(PlugIn& p) {
  AudioBufferingManager* left = nullptr;
  {
    HostLock hold(&p);
    left = p.joinedFrom;
  }
  if (!left) return;
  left->EndPlayback();
  left->TearDownGraph();
  // Built again for a later standby, unless a thread that did not end still
  // uses it: then it is kept as it is, and never touched again.
  AudioBufferingManager* extra = nullptr;
  {
    HostLock hold(&p);
    p.joinedFrom = nullptr;
    if (left->retired) ++p.keptForThreads;
    else if (!p.standbyAudio) p.standbyAudio = left;
    else if (!p.spareAudio) p.spareAudio = left;
    else extra = left;
  }
  delete extra;
}

void PrepareStandby(PlugIn& p, const wchar_t* path, bool hasPicture) {
  DropStandby(p);
  if (!p.running || !path || !*path || !p.audioManager) return;
  // Beside a playing picture that the budget would refuse as a standby (a
  // full-HD picture this platform's splitter decodes), the standby's
  // splitter is not even opened for a file with a picture: opening one
  // decodes its first pictures, and beside two full-HD chains that alone
  // ran the process out of address space.
  if (hasPicture && !StandbyHoldsPicture(p.audioManager->freePicture)) return;
  if (!p.standbyAudio) {
    auto* made = new (std::nothrow) AudioBufferingManager(&p.context, p.renderWindow, p.instanceNumber);
    HostLock hold(&p);
    p.standbyAudio = made;
  }
  AudioBufferingManager* s = p.standbyAudio;
  if (!s || !s->ready || s == p.audioManager) return;
  s->BuildGraph(path);
  if (!s->audioPresent || !s->outputConnected) {
    s->TearDownGraph();
    return;
  }
  // A splitter that decodes the picture in the sound graph too makes the
  // standby of a file with a picture a third picture decoder beside the two
  // chains of the one playing; a large picture is then opened at the change
  // instead, while the process's address space could not hold it. Its
  // picture opens at the join either way.
  if (hasPicture) {
    const FreePicture& picture = s->freePicture;
    SONAVIRE_TRACE("standby: the free picture stream offers %s pictures of %dx%d",
                   picture.kind == FreePicture::kDecoded ? "decoded" : "compressed", picture.width, picture.height);
    if (!StandbyHoldsPicture(picture)) {
      s->TearDownGraph();
      return;
    }
  }
  s->Start();
  std::wcsncpy(p.standbyPath, path, kPathChars - 1);
  p.standbyPath[kPathChars - 1] = 0;
  // The processing call fills its prebuffer from now on, block by block.
  HostLock hold(&p);
  p.standbyState = kStandbyPriming;
}

void DropStandby(PlugIn& p) {
  {
    HostLock hold(&p);
    p.standbyState = kStandbyNone;
  }
  p.standbyPath[0] = 0;
  AudioBufferingManager* s = p.standbyAudio;
  if (!s || s == p.audioManager) return;
  s->EndPlayback();
  s->TearDownGraph();
  if (s->retired) {
    // Its worker did not end: it stays with that thread, and the next
    // standby gets a manager of its own.
    HostLock hold(&p);
    p.standbyAudio = nullptr;
    ++p.keptForThreads;
  }
}

bool StandbyHolds(const PlugIn& p, const wchar_t* path) {
  return p.standbyState != kStandbyNone && path && std::wcsncmp(p.standbyPath, path, kPathChars) == 0;
}

bool PromoteStandby(PlugIn& p) {
  HostLock hold(&p);
  AudioBufferingManager* next = p.standbyAudio;
  if (p.joinedFrom || p.standbyState == kStandbyNone || !next || next == p.audioManager) return false;
  // Its sound follows from its first block on, once its prebuffer is full.
  next->shiftFrames = 0;
  {
    CAutoLock queueHold(&next->lock);
    next->blockIndex = 0;
  }
  SwapInStandby(p);
  return true;
}

void SwapInStandby(PlugIn& p) {
  AudioBufferingManager* next = p.standbyAudio;
  if (p.audioManager) next->paused = p.audioManager->paused.load();
  p.joinedFrom = p.audioManager;
  p.audioManager = next;
  std::copy(std::begin(p.standbyPath), std::end(p.standbyPath), std::begin(p.joinedPath));
  p.standbyAudio = p.spareAudio;
  p.spareAudio = nullptr;
  p.standbyState = kStandbyNone;
  p.pictureBehind = 1;
}

bool JoinPending(PlugIn& p) {
  HostLock hold(&p);
  return p.joinedFrom != nullptr;
}

bool AdoptJoin(PlugIn& p) {
  {
    HostLock hold(&p);
    if (!p.joinedFrom) return false;
  }
  // The entry that ended: its picture, then its sound chain.
  StopPresentation(p.context);
  VideoBufferingManager* video = p.videoManager;
  if (video) {
    video->EndPlayback();
    video->TearDownGraph();
  }
  ReleaseDirectDraw(p.context);
  delete p.framePool;
  p.framePool = nullptr;
  // The entry whose sound plays now: its picture joins it.
  {
    HostLock hold(&p);
    std::wcsncpy(p.fileName, p.joinedPath, kPathChars - 1);
  }
  p.fileName[kPathChars - 1] = 0;
  if (video && p.audioManager) {
    video->BuildGraph(p.fileName);
    if (video->videoPresent && video->outputConnected) {
      SetupDirectDraw(p.context, video->frameWidth, video->frameHeight);
      p.framePool = new (std::nothrow) FramePool;
      video->Start();
      StartPresentation(p.context);
    }
  }
  {
    HostLock hold(&p);
    p.pictureBehind = 0;
  }
  NotifyHost(&p, kValueDuration);
  NotifyHost(&p, kValueFileName);
  return true;
}

void Start(PlugIn& p) {
  p.running = 1;
  {
    FileChange change(p);
    StartPlayback(p);
  }
  if (TransportListener* main = p.transportListener) main->OnTransportStart();
}

void Stop(PlugIn& p) {
  p.running = 0;
  DropStandby(p);
  RetireJoined(p);
  {
    FileChange change(p);
    StopPlayback(p);
  }
  if (TransportListener* main = p.transportListener) main->OnTransportStop();
}

void StartPlayback(PlugIn& p) {
  {
    CAutoLock hold(&p.performanceLock);
    p.livePerformance = PerformanceRecord{};
  }
  p.lastAudioLevel = 0;
  p.lastVideoLevel = 0;
  AudioBufferingManager* audio = p.audioManager;
  VideoBufferingManager* video = p.videoManager;
  bool hasVideo = false, videoOk = false, audioOnly = false, audioOk = false;
  if (audio && video) {
    audio->BuildGraph(p.fileName);
    video->BuildGraph(p.fileName);
    if (video->videoPresent) {
      hasVideo = true;
      videoOk = video->outputConnected != 0;
      // A display that cannot draw the picture does not keep the sound from playing.
      if (videoOk && (!audio->audioPresent || audio->outputConnected)) {
        SetupDirectDraw(p.context, video->frameWidth, video->frameHeight);
        p.opened = 1;
      }
    } else if (audio->audioPresent) {
      audioOnly = true;
      audioOk = audio->outputConnected != 0;
      p.opened = audioOk;
    }
  }
  const bool start = p.opened && !(hasVideo && !videoOk) && !(audioOnly && !audioOk);
  if (start) {
    if (hasVideo) p.framePool = new (std::nothrow) FramePool;
    audio->Start();
    video->Start();
    NotifyHost(&p, kValueDuration);
    p.finished = 0;
    NotifyHost(&p, kValueFinished);
    if (audio->endOfStream) PostMainWindow(p, MSG_PLAY_NEXT);
    if (hasVideo) StartPresentation(p.context);
    if (IsWindowHandle(p.renderWindow)) SetTimer(p.renderWindow, kStatusTickTimer, kStatusTickMs, nullptr);
  }
  // Whether or not the file started: the play mark and the pause state
  // follow the main window's Pause button.
  TransportListener* main = p.transportListener;
  if (main) main->DrawCurrentPlayMark();
  SetPauseState(p, main ? main->PauseWanted() : 0);
}

void StopPlayback(PlugIn& p) {
  {
    CAutoLock hold(&p.performanceLock);
    p.livePerformance.stopTime = MicrosecondClock();
  }
  // One deadline for every thread this stop waits for.
  const StopDeadline deadline;
  StopPresentation(p.context, deadline);
  if (p.audioManager) {
    {
      HostLock hold(&p);
      p.pictureBehind = 0;
    }
    p.audioManager->EndPlayback(deadline);
  }
  if (p.videoManager) p.videoManager->EndPlayback(deadline);
  if (p.audioManager) p.audioManager->TearDownGraph();
  if (p.videoManager) p.videoManager->TearDownGraph();
  p.finished = 1;
  NotifyHost(&p, kValueFinished);
  ReleaseDirectDraw(p.context);
  ReleaseFramePool(p.context);
  {
    CAutoLock hold(&p.performanceLock);
    p.lastPerformance = p.livePerformance;
  }
  p.opened = 0;
  if (IsWindowHandle(p.renderWindow)) KillTimer(p.renderWindow, kStatusTickTimer);
  ReplaceRetiredManagers(p);
}

void PlayFile(PlugIn& p, const wchar_t* path) {
  if (!path) return;
  {
    // The processing call names the file in the log lines of its end.
    HostLock hold(&p);
    std::wcsncpy(p.fileName, path, kPathChars - 1);
    p.fileName[kPathChars - 1] = 0;
  }
  if (p.running) {
    DropStandby(p);
    RetireJoined(p);
    FileChange change(p);
    StopPlayback(p);
    if (IsWindowHandle(p.presentation.targetWindow)) Repaint(p.presentation.targetWindow);
    for (int k = 0; k < kExtraWindows; ++k)
      if (p.presentation.extraEnable[k] && IsWindowHandle(p.presentation.extraWindow[k]))
        Repaint(p.presentation.extraWindow[k]);
    StartPlayback(p);
  }
  NotifyHost(&p, kValueFileName);
}

void SetFileAndPlay(PlugIn& p, const wchar_t* text) {
  if (!text) return;
  wchar_t name[kPathChars];
  std::wcsncpy(name, text, kPathChars - 1);
  name[kPathChars - 1] = 0;
  PlayFile(p, name);
}

void ApplyPause(PlugIn& p, int state) {
  if (p.audioManager) p.paused = p.audioManager->paused;
  if (state != p.paused) {
    p.paused = state;
    if (p.audioManager) p.audioManager->paused = state;
    NotifyHost(&p, kValuePause);
  }
}

void SetPauseState(PlugIn& p, int state) {
  HostLock hold(&p);
  ApplyPause(p, state);
}

void OpenForInformation(PlugIn& p, const char* path) {
  if (!path) return;
  // The narrow path as the host's code page has it.
  wchar_t name[kPathChars] = {};
  if (!MultiByteToWideChar(CP_ACP, 0, path, -1, name, kPathChars)) {
    // Too long: keep what fits, terminated.
    MultiByteToWideChar(CP_ACP, 0, path, kPathChars - 1, name, kPathChars - 1);
    name[kPathChars - 1] = 0;
  }
  {
    // The processing call names the file in the log lines of its end.
    HostLock hold(&p);
    std::copy(std::begin(name), std::end(name), std::begin(p.fileName));
  }
  FileChange change(p);
  StopPlayback(p);
  StartPlayback(p);
  if (p.opened) WriteVideoInfo(p.videoManager, p.fileName);
  StopPlayback(p);
}

void SeekMs(PlugIn& p, int ms) {
  AudioBufferingManager* audio = p.audioManager;
  VideoBufferingManager* video = p.videoManager;
  if (!audio || !video) return;
  const LONGLONG d = LongerDuration(p);
  LONGLONG target = static_cast<LONGLONG>(ms) * kUnitsPerMs;
  if (target < 0) target = 0;
  if (target >= d) target = d - kSeekBeforeEndMs * kUnitsPerMs;
  // A file shorter than 100 ms (or none) has no position before its end to go to.
  if (target < 0) target = 0;
  if (audio->IsSeekIdle() && video->IsSeekIdle()) {
    audio->Seek(target);
    video->Seek(target);
  }
}

int MediaDurationMs(const PlugIn& p) { return static_cast<int>(LongerDuration(p) / kUnitsPerMs); }

int DisplayPositionMs(const PlugIn& p) {
  if (!p.running || !p.audioManager) return 0;
  return static_cast<int>(p.audioManager->GetDisplayPositionMs());
}

int AudioPositionMs(const PlugIn& p) {
  if (!p.running || !p.audioManager) return 0;
  return static_cast<int>(p.audioManager->position);
}

}  // namespace sonavire
