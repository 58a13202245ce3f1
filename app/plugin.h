// The effect object: what the host creates with LoadEffect and drives through
// the operation table. It owns the windows, the decoding managers and the
// per-playback presentation state. What the host itself sees of it is in
// host/host_interface.h.
#pragma once

#include <windows.h>

#include <atomic>

#include "app/effect_context.h"
#include "catalogue/media_info.h"
#include "host/host_interface.h"
#include "host/module.h"
#include "platform/atomic_pointer.h"
#include "platform/critical_section.h"
#include "platform/thread_stop.h"
#include "video/presentation_state.h"

namespace sonavire {

class AudioBufferingManager;
class VideoBufferingManager;
class DialogPAVO;
class TransportListener;
class FramePool;

enum StandbyState : int { kStandbyNone = 0, kStandbyPriming = 1, kStandbyReady = 2 };

struct PlugIn : RQEffect {
  // What the managers see of this object.
  EffectContext context{*this};
  int finished = 0;
  // The current playback's timings and levels: added to by the streaming
  // threads, the presentation and the processing call, reset and copied by
  // the transport, all under performanceLock (AddPerformance).
  PerformanceRecord livePerformance;
  CCritSec performanceLock{"performance lock", kRankPerformanceLock};
  PerformanceRecord lastPerformance;
  DialogPAVO* mainWindow = nullptr;
  // The main window as the transport and the render window see it; set and
  // cleared with mainWindow.
  TransportListener* transportListener = nullptr;
  int running = 0;
  // Scratch record of the media probe (files being added, kValueProbe).
  MediaInfo mediaInfo = {};
  wchar_t renderClassName[kPathChars] = {};
  HINSTANCE renderClassInstance = nullptr;
  // Replaced under the host lock (the join, on the processing thread, makes
  // the standby the audio manager; a stop replaces a retired one) and read
  // on every thread: atomic, so a read without the host lock gets one
  // manager whole.
  AtomicPointer<VideoBufferingManager> videoManager;
  AtomicPointer<AudioBufferingManager> audioManager;
  // The standby: a second audio manager in which the entry that comes next
  // is opened and prebuffered while the current one plays, so that its
  // sound follows the current one's last frame in the same block. Made on
  // first use. At the join the processing call (inside the host lock) makes
  // it the audio manager, leaves the one it left in joinedFrom for the
  // user-interface thread to take apart after the next standby is made, and
  // takes the spare (a manager with nothing built) as the new standby; the
  // manager taken apart becomes the standby or the spare again. So at most
  // three audio managers live, each with its graph, for the object's life.
  // standbyState (written under the host lock) says whether the standby
  // holds standbyPath: started and being prebuffered by the processing call
  // (kStandbyPriming), or ready.
  AtomicPointer<AudioBufferingManager> standbyAudio;
  std::atomic<int> standbyState{kStandbyNone};
  // These two are written under the host lock; the render window reads
  // them (and the standby) without it, to take their graphs' events.
  AtomicPointer<AudioBufferingManager> joinedFrom;
  AtomicPointer<AudioBufferingManager> spareAudio;
  wchar_t joinedPath[kPathChars] = {};  // the file the join went on with, under the host lock
  // From a join until AdoptJoin has started the new entry's picture, the
  // video manager still holds the picture of the entry that ended: the
  // sound that plays then has no picture to wait for or to end with.
  // Under the host lock.
  int pictureBehind = 0;
  wchar_t standbyPath[kPathChars] = {};
  int paused = 0;
  int opened = 0;
  wchar_t fileName[kPathChars] = {};
  // Written on the user-interface thread (the scan value, the scan step);
  // read by the streaming threads, the presentation and the processing call.
  std::atomic<int> scanDirection{0};
  int timeCritical = 0;
  int sampleRate = 0;
  int blockSize = 0;
  double scanReference[2] = {-1.0, -1.0};
  double lastAudioLevel = 0;
  HWND renderWindow = nullptr;
  // How many things stops kept for threads of this object they left running
  // (the presentation's surfaces and frame pool, retired managers). Once
  // there is one, the object itself, its lock and the DirectDraw library are
  // kept too when the host destroys it: those threads may reach them.
  int keptForThreads = 0;
  double lastVideoLevel = 0;
  CRITICAL_SECTION lock;
  FramePool* framePool = nullptr;

  int instanceNumber = 0;
  // The presentation's own state (video/presentation_state.h): the
  // DirectDraw objects, the windows drawn into, the thread and its timer.
  PresentationState presentation;
};

// Adds microseconds to one of the live timings.
inline void AddPerformance(PlugIn& p, double PerformanceRecord::*total, double microseconds) {
  CAutoLock hold(&p.performanceLock);
  p.livePerformance.*total += microseconds;
}

// The census result of the process's instance 0 (0.0 to 1.0).
extern float g_codecCensus;

PlugIn* CreatePlugIn(HostCallback callback, int loadValue, HWND parent);

// Transport.
void Start(PlugIn& p);
void Stop(PlugIn& p);
void StartPlayback(PlugIn& p);
void StopPlayback(PlugIn& p);
// The end of a stop that left threads running: a manager retired for one
// (BufferingManager::Retire) is kept for it and a new one takes its place,
// so that the next file plays on a graph nobody else uses.
void ReplaceRetiredManagers(PlugIn& p);
void PlayFile(PlugIn& p, const wchar_t* path);
void SetFileAndPlay(PlugIn& p, const wchar_t* text);
void SetPauseState(PlugIn& p, int state);
// The pause change itself, for a caller that holds the host lock or needs none.
void ApplyPause(PlugIn& p, int state);
// The standby (see PlugIn::standbyAudio): opens and prebuffers the file that
// comes next, dropping what the standby held; takes it apart again; whether
// it holds the path, ready. On the user-interface thread.
// A file with a picture (`hasPicture`) gets its sound in the standby where
// the standby's splitter offers the picture compressed, or decoded within
// the budget of engine/free_picture.h; its picture opens at the join. A
// larger decoded picture is opened at the change instead.
void PrepareStandby(PlugIn& p, const wchar_t* path, bool hasPicture);
void DropStandby(PlugIn& p);
bool StandbyHolds(const PlugIn& p, const wchar_t* path);
// When the current entry ended before the standby was ready: the standby
// becomes the audio manager at once and plays from its first block once
// its prebuffer is full, as after a join. False without a standby.
bool PromoteStandby(PlugIn& p);
// The standby becomes the audio manager (its pause follows the one it
// replaces), the manager it replaces waits in joinedFrom to be taken apart,
// and the spare becomes the standby. Inside the host lock.
void SwapInStandby(PlugIn& p);
// Whether the processing call has joined the next entry to the current one
// since the last AdoptJoin.
bool JoinPending(PlugIn& p);
// After a join: the picture of the entry that ended is taken apart, the new
// one's started and the host told of the new file. False when no join has
// happened since.
bool AdoptJoin(PlugIn& p);
// Takes apart the sound chain a join left (after AdoptJoin, once the next
// standby is made: the stop of a graph may take a while).
void RetireJoined(PlugIn& p);
// Opens a file only to write its video information file, then stops again.
void OpenForInformation(PlugIn& p, const char* path);
void SeekMs(PlugIn& p, int ms);
// The current file's duration, the longer of the two streams', in whole ms.
int MediaDurationMs(const PlugIn& p);
// The audio position the user sees, in whole ms: the target of a seek under
// way, else the position; 0 while not running or without an audio manager.
int DisplayPositionMs(const PlugIn& p);
// The audio position itself, in whole ms; 0 while not running or without an
// audio manager.
int AudioPositionMs(const PlugIn& p);

// Values, commands and channels.
void SetValue(PlugIn& p, int id, void* data);
int GetValue(PlugIn& p, int id, void* data);
int GetChannelInfo(PlugIn& p, int index, int kind, void* descriptor);
void DeclareValues(PlugIn& p);

// Posts an application message to the main window, if there is one.
void PostMainWindow(PlugIn& p, UINT message);
// True while the file's picture has not started playing yet, so that the
// sound waits for it. These three see no picture while the one there is
// that of an entry a join ended (pictureBehind).
bool VideoPresentAndWaiting(const PlugIn& p);
// The same, or the presentation has not yet taken the first step of the
// playback, whose first draw the display is slow to make.
bool PictureNotReadyToStart(const PlugIn& p);
// The seconds the file's picture lasts when it has one that plays: its
// duration, or 0 when the graph does not know it and the picture ends with
// its stream. -1 without a picture.
double PictureSeconds(const PlugIn& p);
// Whether the picture's stream has been decoded to its end.
bool PictureStreamEnded(const PlugIn& p);
// Sends "WHAT: NAME" to the host's log, NAME being the current file's name
// without its folder.
void LogFileLine(PlugIn& p, const char* what);

// One step of fast scanning (the render window's kScanStepTimer).
void OnScanStep(PlugIn& p);

// One host block.
int Process(PlugIn& p, HostChannel** channels);

}  // namespace sonavire
