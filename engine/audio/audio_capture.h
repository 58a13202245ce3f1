// The audio Sample Grabber's callback: copies every decoded buffer into the
// manager's queue, ordered by media time.
#pragma once

#include <qedit.h>

#include <vector>

#include "platform/unknown.h"

namespace sonavire {

class AudioBufferingManager;
struct PlugIn;
struct QueueNode;

class AudioCB : public ISampleGrabberCB, public CUnknown {
 public:
  static AudioCB* Create(AudioBufferingManager* manager, PlugIn* effect);

  // IUnknown, forwarded to the object part.
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override { return NonDelegatingAddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return NonDelegatingRelease(); }

  STDMETHODIMP SampleCB(double sampleTime, IMediaSample* sample) override;
  STDMETHODIMP BufferCB(double, BYTE*, long) override { return E_NOTIMPL; }

  // With the manager lock held: seconds of unconsumed sound in the queue.
  double GetBufferedSeconds();
  // The next buffer starts a new stretch (after a seek): the format
  // converter forgets its history.
  void RestartConversion() { restart_ = true; }

  AudioBufferingManager* manager;
  PlugIn* effect;
  double bufferedSeconds = 0.0;

 private:
  AudioCB(AudioBufferingManager* m, PlugIn* e);
  // SampleCB's work, behind its exception barrier.
  void Capture(double sampleTime, IMediaSample* sample);
  void Insert(QueueNode* node);
  QueueNode* MakeNode(double time, const BYTE* data, long length);

  bool restart_ = true;
  double stretchStart_ = 0.0;     // media time of the first input frame since the restart
  long long inputBytes_ = 0;      // input bytes converted since the restart
  long long outputFrames_ = 0;    // output frames produced since the restart
  std::vector<BYTE> converted_;
};

// Places a node in a queue ordered by start time (the manager lock held).
// Returns false when the node was dropped (the caller frees it).
bool InsertByTime(QueueNode*& head, QueueNode*& tail, QueueNode* node);

}  // namespace sonavire
