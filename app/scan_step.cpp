// Fast scanning: every step seeks both managers by 1 % of the file (at least
// 5 s) and waits until both have arrived before the next.
#include "engine/audio/audio_manager.h"
#include "app/plugin.h"
#include "app/render_window.h"
#include "host/host_services.h"
#include "video/presentation.h"
#include "video/video_manager.h"

namespace sonavire {

namespace {

// Positions here are milliseconds from 0 up, so -1 can mark a reference that is no longer waited
// for; SetScan writes the same value, which lets a new scan's first step seek at once.
constexpr double kNotScanning = -1.0;
constexpr LONGLONG kMinimumStepMs = 5000;
constexpr UINT kStepRepeatMs = 100;

bool Busy(const BufferingManager& m) { return m.seekInProgress || m.pendingSeek != -1; }

// Has a stream come to its last step's reference in the scan's direction?
bool Reached(double now, double reference, int direction) {
  return direction < 0 ? now <= reference : now >= reference;
}

}  // namespace

void OnScanStep(PlugIn& p) {
  AudioBufferingManager* audio = p.audioManager;
  VideoBufferingManager* video = p.videoManager;
  // Returning with the timer still running makes the next tick try again.
  if (!audio || !video || Busy(*audio) || Busy(*video)) return;
  if (!audio->audioPresent && !video->videoPresent) {
    KillTimer(p.renderWindow, kScanStepTimer);
    return;
  }
  const double a = static_cast<double>(static_cast<LONGLONG>(audio->position));
  // Seconds become milliseconds, the unit of the audio position.
  const double v = video->presentationTime * 1000.0;
  double& audioReference = p.scanReference[0];
  double& videoReference = p.scanReference[1];
  const bool audioWaiting = audio->audioPresent && audioReference != kNotScanning;
  const bool videoWaiting = video->videoPresent && videoReference != kNotScanning;
  // A tick that clears the references does not seek; the next one does. An absent stream is not
  // waited for.
  if (audioWaiting || videoWaiting) {
    if (Reached(a, audioReference, p.scanDirection)) audioReference = kNotScanning;
    if (Reached(v, videoReference, p.scanDirection)) videoReference = kNotScanning;
    return;
  }
  audioReference = a;
  videoReference = v;
  KillTimer(p.renderWindow, kScanStepTimer);
  const LONGLONG length = audio->duration > video->duration ? audio->duration : video->duration;
  // 100 ns units become milliseconds, then 1 %: 12,000,000,000 units (20 minutes) give 12,000 ms,
  // while 5 minutes give 3,000, raised to 5,000.
  LONGLONG stepMs = static_cast<LONGLONG>(static_cast<double>(length) / 10000.0 * 0.01);
  if (stepMs < kMinimumStepMs) stepMs = kMinimumStepMs;
  LONGLONG target = (static_cast<LONGLONG>(audioReference) + p.scanDirection * stepMs) * 10000;
  if (target < 0) target = 0;
  // The timer is already stopped, so returning here ends the scan without a seek; a length of 0
  // also ends up here.
  if (target >= length) {
    p.scanDirection = 0;
    NotifyHost(&p, kValueScan);
    return;
  }
  audio->Seek(target);
  video->Seek(target);
  SetTimer(p.renderWindow, kScanStepTimer, kStepRepeatMs, nullptr);
}

}  // namespace sonavire
