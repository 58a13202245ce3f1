// The base of the audio and video decoding managers: one filter graph for the
// effect object's life, a worker thread and a clock per playback, and a
// time-ordered queue of decoded buffers.
#pragma once

#include <dshow.h>

#include <atomic>

#include "host/rq_effect.h"
#include "platform/com_ptr.h"
#include "platform/interface_ids.h"
#include "platform/critical_section.h"

namespace sonavire {

class QorvexClock;

// One decoded buffer. Nodes are linked in non-decreasing start time; consumed
// nodes gather at the head and are removed from there.
struct QueueNode {
  double startTime = 0;  // seconds, media time
  BYTE* data = nullptr;  // owned: new[]
  int size = 0;
  int readOffset = 0;  // audio: bytes already taken
  int consumed = 0;
  double endTime = 0;  // video only
  QueueNode* next = nullptr;
};

// Frees a node and its data.
void DeleteNode(QueueNode* node);

enum ManagerKind : int { kVideoKind = 0, kAudioKind = 1 };
enum PlaybackState : int { kStateIdle = 0, kStatePlaying = 1, kStatePrebuffering = 3 };

class BufferingManager {
 public:
  // host: the effect object whose host lock keeps the host's processing call
  // out while what that call reads is replaced (null: nothing to keep out).
  BufferingManager(int kind, RQEffect* host);
  virtual ~BufferingManager();
  BufferingManager(const BufferingManager&) = delete;
  BufferingManager& operator=(const BufferingManager&) = delete;

  HRESULT RegisterGraph(int instanceNumber);
  HRESULT CreateFilter(REFCLSID clsid, ComPtr<IBaseFilter>* out, const wchar_t* name);
  HRESULT ConnectToFilter(IBaseFilter* filter, IPin* upstream, bool direct);
  HRESULT FindFreePin(IBaseFilter* filter, PIN_DIRECTION direction, ComPtr<IPin>* out);
  void RemoveAllFilters();
  // Both wait for the graph to reach the state, 100 polls of 150 ms at most;
  // a thread that is told to end through `interrupt` stops waiting at the
  // next poll (RunGraph then does not run the graph at all).
  void RunGraph(HANDLE interrupt = nullptr);
  void StopGraph(HANDLE interrupt = nullptr);
  // Leaves the stopped graph at the end of its file, every stream of the
  // splitter connected, before the chain is taken out. Wine's GStreamer
  // splitter holds one decoded buffer per stream ready for the next read and
  // never frees it when it is removed from the graph; that buffer keeps its
  // decoder's whole frame pool alive, a few frames of address space per
  // file. A stream it has flushed and run to its end holds nothing.
  // Unconnected streams ignore flushes, hence the renderers on them.
  void ParkAtEnd(IBaseFilter* splitter);
  int PrepareGraph();
  // Creates the stop and seek events and the worker thread running
  // procedure(this); 1 when all three exist. When one cannot be made, what
  // was made is closed again and 0 is returned.
  int StartWorker(LPTHREAD_START_ROUTINE procedure);
  int StopWorker();
  int EndPlayback();
  int GetPositionMs();
  // A decoded sample's start in media seconds: its own time plus the start of
  // the segment the graph was last run from. The platform's grabber may hand
  // the callback times relative to that segment (Wine's does), so both
  // capture paths take the sample's time from here; `reported` stands when
  // the sample carries no time.
  double MediaTimeOf(IMediaSample* sample, double reported) const;

  QueueNode* GetHead();
  QueueNode* GetTail();
  void SetHead(QueueNode* node);
  void SetTail(QueueNode* node);

  // Sets the clock as the graph's synchronisation source.
  void AttachClock();
  // Gives the graph back its default clock, so that it lets go of ours.
  void RestoreDefaultClock();
  // Creates the graph and its interfaces; true when all four exist.
  bool CreateGraph();
  // Releases the graph and its interfaces as the destructors do.
  void ReleaseGraph();

  int ready = 0;
  RQEffect* const host;
  ComPtr<IGraphBuilder> graph;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEventEx> events;
  ComPtr<IMediaSeeking> seeking;
  QorvexClock* clock = nullptr;
  const int kind;
  std::atomic<int> playbackState{kStateIdle};
  CCritSec lock;
  HANDLE worker = nullptr;
  HANDLE stopEvent = nullptr;
  HANDLE seekEvent = nullptr;
  DWORD rotCookie = 0;
  LONGLONG duration = -1;
  std::atomic<LONGLONG> pendingSeek{-1};
  double seekTarget = -1.0;
  QueueNode* head = nullptr;
  QueueNode* tail = nullptr;
  QueueNode* current = nullptr;
  std::atomic<int> endOfStream{0};
  int endOfStreamSeen = 0;
  std::atomic<int> seekInProgress{0};
  std::atomic<int> paused{0};
  std::atomic<int> infoOnly{0};
  // The media time (100 ns) at which the graph's current segment starts: the
  // position the graph was last run from. Sample times relative to the
  // segment are turned into media times with it.
  std::atomic<LONGLONG> segmentStart{0};
};

// Creates the manager's clock with its graph as owner; the host's processing
// call is kept out while it is stored.
HRESULT CreateClock(BufferingManager& manager);

}  // namespace sonavire
