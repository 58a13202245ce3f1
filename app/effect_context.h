// The effect object's side of what its managers and the presentation ask of
// it (engine/playback_context.h for the audio managers,
// video/video_context.h for the video manager, video/presentation_context.h
// for the presentation, ui/window_context.h for the main window and its
// controls): each call reads or changes the effect object.
#pragma once

#include "engine/playback_context.h"
#include "ui/window_context.h"
#include "video/presentation_context.h"

namespace sonavire {

struct PlugIn;

class EffectContext final : public PlaybackContext, public PresentationContext, public WindowContext {
 public:
  explicit EffectContext(PlugIn& effect) : p_(effect) {}
  EffectContext(const EffectContext&) = delete;
  EffectContext& operator=(const EffectContext&) = delete;

  RQEffect* Host() override;
  int SampleRate() const override;
  int BlockSize() const override;
  int ScanDirection() const override;
  bool FileOpened() const override;
  double PictureSeconds() const override;
  bool PictureWaiting() const override;
  bool PictureNotReadyToStart() const override;
  bool PictureStreamEnded() const override;
  int MediaDurationMs() const override;
  void LogFileLine(const char* what) override;
  void PostPlayNext() override;
  AudioBufferingManager* ReadyStandby() override;
  void SwapInStandby() override;
  AudioBufferingManager* CurrentAudio() override;
  void AddPerformance(double PerformanceRecord::*total, double microseconds) override;
  void MarkFirstBlock(double microseconds) override;
  FramePool* Pool() override;
  HANDLE PresentationStop() override;
  void MarkSurfacesLost() override;
  void EnterEffectLock() override;
  void LeaveEffectLock() override;
  PresentationState& Presentation() override;
  VideoBufferingManager* CurrentVideo() override;
  HWND RenderWindow() const override;
  const wchar_t* FileName() const override;
  bool TimeCritical() const override;
  void KeepForThread() override;
  FramePool* TakePool() override;
  bool Running() const override;
  MediaInfo& ProbeRecord() override;
  void PlayFile(const wchar_t* path) override;
  void SetPauseState(int state) override;
  void SeekMs(int ms) override;
  int DisplayPositionMs() const override;
  void PrepareStandby(const wchar_t* path, bool hasPicture) override;
  void DropStandby() override;
  bool StandbyHolds(const wchar_t* path) const override;
  bool PromoteStandby() override;
  bool JoinPending() override;
  bool AdoptJoin() override;
  void RetireJoined() override;

 private:
  PlugIn& p_;
};

}  // namespace sonavire
