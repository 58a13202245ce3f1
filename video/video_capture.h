// The video Sample Grabber's callback: copies each kept frame, through the
// frame pool, into the manager's queue by media time.
#pragma once

#include <qedit.h>

#include "platform/unknown.h"

namespace sonavire {

class VideoBufferingManager;
struct PlugIn;

class VideoCB : public ISampleGrabberCB, public CUnknown {
 public:
  static VideoCB* Create(VideoBufferingManager* manager, PlugIn* effect);

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override { return NonDelegatingAddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return NonDelegatingRelease(); }

  STDMETHODIMP SampleCB(double sampleTime, IMediaSample* sample) override;
  STDMETHODIMP BufferCB(double, BYTE*, long) override { return E_NOTIMPL; }

  double GetBufferedSeconds();
  // With the manager lock held: recounts the queued frames.
  double RecomputeBufferedSeconds();

  VideoBufferingManager* manager;
  PlugIn* effect;
  double bufferedSeconds = 0.0;

 private:
  VideoCB(VideoBufferingManager* m, PlugIn* e);
  // SampleCB's work, behind its exception barrier.
  HRESULT Capture(double sampleTime, IMediaSample* sample);
};

}  // namespace sonavire
