// One host block: the audio manager fills it, and the audio and video
// buffer levels are kept in the performance record.
#include "engine/audio/audio_manager.h"
#include "app/plugin.h"
#include "host/host_services.h"
#include "video/video_manager.h"

namespace sonavire {

namespace {

// The smoothed level keeps this share of itself at each block.
constexpr double kSmoothingKept = 0.95;

void Track(double level, double& maximum, double& minimum, double& smoothed, bool first) {
  if (first) {
    maximum = minimum = smoothed = level;
    return;
  }
  if (level > maximum) maximum = level;
  if (level < minimum) minimum = level;
  smoothed = (1.0 - kSmoothingKept) * level + kSmoothingKept * smoothed;
}

}  // namespace

int Process(PlugIn& p, HostChannel** channels) {
  const HostLockHeld hostHeld;
  if (!p.audioManager || !channels) return 1;
  if (p.audioManager->infoOnly) {
    // A file is being opened or closed on another thread: silence, and
    // nothing of the managers is read while they change.
    p.audioManager->WriteCut(channels);
    return 1;
  }
  p.lastAudioLevel = p.audioManager->Fill(channels);
  // The entry that comes next fills its prebuffer as the current one plays.
  if (p.standbyState == kStandbyPriming && p.standbyAudio && p.standbyAudio->Prime()) p.standbyState = kStandbyReady;
  p.lastVideoLevel = p.videoManager ? p.videoManager->GetVideoBufferedSeconds() : 0.0;
  CAutoLock hold(&p.performanceLock);
  PerformanceRecord& r = p.livePerformance;
  const bool first = r.levelsStarted == 0;
  Track(p.lastAudioLevel, r.audioLevelMax, r.audioLevelMin, r.audioLevelSmoothed, first);
  Track(p.lastVideoLevel, r.videoLevelMax, r.videoLevelMin, r.videoLevelSmoothed, first);
  r.levelsStarted = 1;
  return 1;
}

}  // namespace sonavire
