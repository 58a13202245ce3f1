/*
 * Answers what the managers, the presentation and the windows ask by reading or changing the one
 * effect object it refers to. Plain state is returned straight from the object's fields, while
 * transport, standby and picture questions go on to the free functions that take the object. The
 * field getters take no lock, so state that must stay the same across several calls needs a hold
 * taken by the caller.
 */
#include "app/effect_context.h"

#include <utility>

#include "app/plugin.h"
#include "platform/lock_order.h"

namespace sonavire {

RQEffect* EffectContext::Host() { return &p_; }
int EffectContext::SampleRate() const { return p_.sampleRate; }
int EffectContext::BlockSize() const { return p_.blockSize; }
int EffectContext::ScanDirection() const { return p_.scanDirection; }
bool EffectContext::FileOpened() const { return p_.opened != 0; }
// The namespace is spelled out because the member of the same name would otherwise hide the free
// function.
double EffectContext::PictureSeconds() const { return sonavire::PictureSeconds(p_); }
bool EffectContext::PictureWaiting() const { return VideoPresentAndWaiting(p_); }
bool EffectContext::PictureNotReadyToStart() const { return sonavire::PictureNotReadyToStart(p_); }
bool EffectContext::PictureStreamEnded() const { return sonavire::PictureStreamEnded(p_); }
int EffectContext::MediaDurationMs() const { return sonavire::MediaDurationMs(p_); }
void EffectContext::LogFileLine(const char* what) { sonavire::LogFileLine(p_, what); }
void EffectContext::PostPlayNext() { PostMainWindow(p_, MSG_PLAY_NEXT); }

// A primed standby is still withheld while joinedFrom holds the manager of an earlier join:
// another swap would need that place before the old manager has been taken apart.
AudioBufferingManager* EffectContext::ReadyStandby() {
  if (p_.standbyState != kStandbyReady || p_.joinedFrom) return nullptr;
  return p_.standbyAudio;
}

void EffectContext::SwapInStandby() { sonavire::SwapInStandby(p_); }
AudioBufferingManager* EffectContext::CurrentAudio() { return p_.audioManager; }

void EffectContext::AddPerformance(double PerformanceRecord::*total, double microseconds) {
  sonavire::AddPerformance(p_, total, microseconds);
}

// Zero means not yet marked, so the first nonzero time stays: after 850.0, a later 1200.0 changes
// nothing. Test and write share one hold, so two threads cannot both find it unmarked.
void EffectContext::MarkFirstBlock(double microseconds) {
  CAutoLock hold(&p_.performanceLock);
  if (p_.livePerformance.firstBlockTime == 0.0) p_.livePerformance.firstBlockTime = microseconds;
}

FramePool* EffectContext::Pool() { return p_.framePool; }
HANDLE EffectContext::PresentationStop() { return p_.presentation.presentationStop; }
void EffectContext::MarkSurfacesLost() { p_.presentation.surfacesLost = 1; }

// Marked with the same name and rank as EffectLock's hold.
void EffectContext::EnterEffectLock() {
  // The order is noted before the wait for the lock begins, as EffectLock does by constructing its
  // mark before its body enters.
  EnterLockOrder(&p_.lock, "effect lock", kRankEffectLock, kNestsNotWithItsRank);
  EnterCriticalSection(&p_.lock);
}

// Must run on the thread that entered, once for each entry. The mark goes last, matching
// EffectLock, whose mark is destroyed after the lock is released.
void EffectContext::LeaveEffectLock() {
  LeaveCriticalSection(&p_.lock);
  LeaveLockOrder(&p_.lock);
}

PresentationState& EffectContext::Presentation() { return p_.presentation; }
VideoBufferingManager* EffectContext::CurrentVideo() { return p_.videoManager; }
HWND EffectContext::RenderWindow() const { return p_.renderWindow; }
const wchar_t* EffectContext::FileName() const { return p_.fileName; }
bool EffectContext::TimeCritical() const { return p_.timeCritical != 0; }
// A count above zero makes the destruction of the effect object leave its memory, its lock and the
// DirectDraw library in place.
void EffectContext::KeepForThread() { ++p_.keptForThreads; }
// Ownership passes to the caller: the field becomes null, so the object's destruction no longer
// deletes this pool.
FramePool* EffectContext::TakePool() { return std::exchange(p_.framePool, nullptr); }

bool EffectContext::Running() const { return p_.running != 0; }
MediaInfo& EffectContext::ProbeRecord() { return p_.mediaInfo; }
void EffectContext::PlayFile(const wchar_t* path) { sonavire::PlayFile(p_, path); }
void EffectContext::SetPauseState(int state) { sonavire::SetPauseState(p_, state); }
void EffectContext::SeekMs(int ms) { sonavire::SeekMs(p_, ms); }
int EffectContext::DisplayPositionMs() const { return sonavire::DisplayPositionMs(p_); }
void EffectContext::PrepareStandby(const wchar_t* path, bool hasPicture) {
  sonavire::PrepareStandby(p_, path, hasPicture);
}
void EffectContext::DropStandby() { sonavire::DropStandby(p_); }
bool EffectContext::StandbyHolds(const wchar_t* path) const { return sonavire::StandbyHolds(p_, path); }
bool EffectContext::PromoteStandby() { return sonavire::PromoteStandby(p_); }
bool EffectContext::JoinPending() { return sonavire::JoinPending(p_); }
bool EffectContext::AdoptJoin() { return sonavire::AdoptJoin(p_); }
void EffectContext::RetireJoined() { sonavire::RetireJoined(p_); }

}  // namespace sonavire
