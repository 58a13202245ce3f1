#include "app/effect_context.h"

#include "app/plugin.h"

namespace sonavire {

RQEffect* EffectContext::Host() { return &p_; }
int EffectContext::SampleRate() const { return p_.sampleRate; }
int EffectContext::BlockSize() const { return p_.blockSize; }
int EffectContext::ScanDirection() const { return p_.scanDirection; }
bool EffectContext::FileOpened() const { return p_.opened != 0; }
double EffectContext::PictureSeconds() const { return sonavire::PictureSeconds(p_); }
bool EffectContext::PictureWaiting() const { return VideoPresentAndWaiting(p_); }
bool EffectContext::PictureStreamEnded() const { return sonavire::PictureStreamEnded(p_); }
int EffectContext::MediaDurationMs() const { return sonavire::MediaDurationMs(p_); }
void EffectContext::LogFileLine(const char* what) { sonavire::LogFileLine(p_, what); }
void EffectContext::PostPlayNext() { PostMainWindow(p_, MSG_PLAY_NEXT); }

AudioBufferingManager* EffectContext::ReadyStandby() {
  if (p_.standbyState != kStandbyReady || p_.joinedFrom) return nullptr;
  return p_.standbyAudio;
}

void EffectContext::SwapInStandby() { sonavire::SwapInStandby(p_); }
AudioBufferingManager* EffectContext::CurrentAudio() { return p_.audioManager; }
PerformanceRecord& EffectContext::LivePerformance() { return p_.livePerformance; }
MemoryManager* EffectContext::FramePool() { return p_.framePool; }
HANDLE EffectContext::PresentationStop() { return p_.presentationStop; }
void EffectContext::MarkSurfacesLost() { p_.surfacesLost = 1; }
void EffectContext::EnterEffectLock() { EnterCriticalSection(&p_.lock); }
void EffectContext::LeaveEffectLock() { LeaveCriticalSection(&p_.lock); }

}  // namespace sonavire
