// The base of the audio and video decoding managers: one filter graph for the
// effect object's life, a chain built into it per file, a worker thread and a
// clock per playback, and a time-ordered queue of decoded buffers. The base
// runs what the two have in common (the graph, starting a playback and its
// worker, adding the grabber, taking the chain out again); the concrete
// manager supplies the steps of its own through the hooks below.
#pragma once

#include <dshow.h>

#include <atomic>
#include <memory>

#include "engine/decoded_queue.h"
#include "engine/decoding_chain.h"
#include "host/rq_effect.h"
#include "platform/com_ptr.h"
#include "platform/interface_ids.h"
#include "platform/critical_section.h"
#include "platform/thread_stop.h"
#include "platform/unique_handle.h"

namespace sonavire {

class QorvexClock;
class GrabberCallback;

// The message a graph posts to the manager's notify window when it has
// events waiting (the render window drains them).
inline constexpr UINT kGraphEventMessage = 0x8010;

enum ManagerKind : int { kVideoKind = 0, kAudioKind = 1 };
enum PlaybackState : int { kStateIdle = 0, kStatePlaying = 1, kStatePrebuffering = 3 };

class BufferingManager {
 public:
  // host: the effect object whose host lock keeps the host's processing call
  // out while what that call reads is replaced (null: nothing to keep out).
  // Creates the graph and its interfaces and registers the graph for graph
  // viewers; when all of that worked the manager is ready, and the graph's
  // events go to the notify window (if any).
  BufferingManager(int kind, RQEffect* host, HWND notifyWindow, int instanceNumber);
  // The concrete manager's destructor releases the graph (ReleaseGraph)
  // while its own fields, which a callback still registered may reach, are
  // alive.
  virtual ~BufferingManager();
  BufferingManager(const BufferingManager&) = delete;
  BufferingManager& operator=(const BufferingManager&) = delete;

  HRESULT RegisterGraph(int instanceNumber);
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
  // Positions the stopped graph at `at` (100 ns), the splitter's streams
  // that no renderer takes included (PositionIdleOutputs), so that the run
  // that follows starts every stream there.
  void PositionGraph(LONGLONG at);
  // Begins a playback of the built chain: prepares the graph (PrepareGraph),
  // lets the concrete manager set up its own state (OnStart) and starts the
  // worker, which runs the graph and carries out seeks. 1 when the worker
  // runs, 0 otherwise.
  int Start();
  // Tells the worker to end and waits for it until the stop's deadline: 1
  // when it ended, 0 when there was none or it was left running (the
  // manager is then retired).
  int StopWorker(const StopDeadline& deadline = StopDeadline());
  int IsSeekIdle() const { return !seekInProgress && pendingSeek == -1; }
  // Asks the worker to move the graph to `target` (100 ns) when no seek is
  // under way; a seek that is not to the end forgets the end seen. 0 when
  // the chain has no stream connected to its output (and the concrete
  // manager does not move without one, SeekOutsideGraph), else 1.
  int Seek(LONGLONG target);
  // Advances the clock; returns the new clock time (100 ns) or 0 without one.
  LONGLONG Advance(double seconds);
  // Ends the playback: the worker (StopWorker), then the concrete manager's
  // own fields (OnEndPlayback), then the clock, whose advise thread is
  // waited for until the same deadline, and the queue. A retired manager
  // keeps its clock and queue as they are. 1 when the playback ended whole.
  int EndPlayback(const StopDeadline& deadline = StopDeadline());
  // Retires the manager: a thread that did not end at a stop still uses its
  // graph, clock, queue and callback (the worker, the presentation thread
  // with the video manager, the graph's streaming threads behind them), so
  // none of them is touched again: not stopped, not taken apart, not freed.
  // The manager is kept for that thread for the rest of the process, and
  // the effect object puts a new one in its place (ReplaceRetiredManagers).
  // Whoever retires it says in the host's log which thread and where.
  void Retire();
  // "audio" or "video", for the log.
  const char* KindName() const { return kind == kAudioKind ? "audio" : "video"; }
  int GetPositionMs();
  // Takes the graph's events waiting (never waits for one): a completion
  // sets endOfStream. The render window calls it when the graph tells it of
  // events; the processing call too once the queue has run dry, so that the
  // end of a file is seen while the user-interface thread is busy.
  void DrainEvents();
  // The last event that said decoding gave up, taken once: what it says and
  // its error code. False when there was none since.
  bool TakeGiveUp(const char** what, LONG_PTR* hr);
  // A decoded sample's start in media seconds: its own time plus the start of
  // the segment the graph was last run from. The platform's grabber may hand
  // the callback times relative to that segment (Wine's does), so both
  // capture paths take the sample's time from here; `reported` stands when
  // the sample carries no time.
  double MediaTimeOf(IMediaSample* sample, double reported) const;

  // Takes the chain out of the graph (the effect object's stop, after
  // EndPlayback): the callback is unregistered (the grabber then frees it),
  // the streams are left at their end (ParkAtEnd) and every filter is
  // removed; then the concrete manager forgets its chain (OnChainRemoved).
  void TearDownGraph();

  // Sets the clock as the graph's synchronisation source.
  void AttachClock();
  // Gives the graph back its default clock, so that it lets go of ours.
  void RestoreDefaultClock();

  int ready = 0;
  RQEffect* const host;
  HWND notifyWindow;
  ComPtr<IGraphBuilder> graph;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEventEx> events;
  ComPtr<IMediaSeeking> seeking;
  // Created with the first playback's PrepareGraph, deleted by EndPlayback.
  std::unique_ptr<QorvexClock> clock;
  const int kind;
  std::atomic<int> playbackState{kStateIdle};
  // Counts the times the graph was set running (RunGraph): the consumer
  // learns from it that a new run has begun, whose stream starts a fixed
  // latency after the clock's time at Run.
  std::atomic<int> runs{0};
  // The manager lock: the queue and the fields the callback and the consumer
  // share with it (re-entrant). Taken after the host lock and the effect
  // object's lock, before the frame pool's.
  CCritSec lock{"manager lock", kRankManagerLock};
  // The worker thread and its two events, made by Start and closed by
  // StopWorker (all three, or none; a worker left running keeps them).
  UniqueHandle worker;
  // Where the worker is (its marks), for the log when it does not end.
  ThreadPlace workerPlace;
  // Set by Retire, on the user-interface thread.
  int retired = 0;
  UniqueHandle stopEvent;
  UniqueHandle seekEvent;
  DWORD rotCookie = 0;
  LONGLONG duration = -1;
  std::atomic<LONGLONG> pendingSeek{-1};
  double seekTarget = -1.0;
  DecodedQueue queue;  // guarded by `lock`
  std::atomic<int> endOfStream{0};
  // The end was handled: set by the processing call, cleared by a seek on
  // the user-interface thread and by a start.
  std::atomic<int> endOfStreamSeen{0};
  std::atomic<int> seekInProgress{0};
  std::atomic<int> paused{0};
  std::atomic<int> infoOnly{0};
  // The media time (100 ns) at which the graph's current segment starts: the
  // position the graph was last run from. Sample times relative to the
  // segment are turned into media times with it.
  std::atomic<LONGLONG> segmentStart{0};
  // The last give-up event taken from the graph (0: none) and its error.
  std::atomic<long> giveUpCode{0};
  std::atomic<LONG_PTR> giveUpError{0};
  ChainFilters chain;
  // The chain's grabber is connected to the splitter's stream of the
  // manager's kind.
  int outputConnected = 0;
  // A positioning away from the file's start reached the splitter's
  // unconnected pins (PositionGraph), which then need bringing back.
  bool idleOutputsMoved = false;
  // The grabber's callback of the current chain; the grabber holds the only
  // reference. Written under the host lock: the processing call reads its
  // levels.
  GrabberCallback* callback = nullptr;

 protected:
  // Releases the graph and its interfaces (the concrete destructors).
  void ReleaseGraph();
  // Adds the chain's Sample Grabber under `name`, asking for `type`, with the
  // concrete manager's callback (MakeCallback) registered on it. Returns the
  // result of setting the media type.
  HRESULT AddGrabber(const wchar_t* name, const AM_MEDIA_TYPE& type);

  // The concrete manager's steps.
  // A new callback for this manager (null when out of memory).
  virtual GrabberCallback* MakeCallback() = 0;
  // Start, after the graph was prepared and before the worker starts.
  virtual void OnStart() = 0;
  // The worker, for a pending seek.
  virtual void CarryOutSeek() = 0;
  // TearDownGraph, once the filters are out: the chain's flags are cleared.
  virtual void OnChainRemoved() = 0;
  // EndPlayback, once the worker has been stopped (or retired): the
  // playback's own fields are reset.
  virtual void OnEndPlayback() {}
  // Seek: the file has a stream of the manager's kind.
  virtual bool HasStream() const = 0;
  // Seek, first: true when the concrete manager has dealt with the seek
  // without the graph.
  virtual bool SeekOutsideGraph(LONGLONG /*target*/) { return false; }
  // Seek: sets seekInProgress under the lock of those who read it with the
  // fields it goes with.
  virtual void MarkSeekStarted(LONGLONG target) = 0;
  // Seek: the end seen was forgotten by a seek to before the end.
  virtual void OnEndForgotten() {}
  // Seek, last, whether or not a seek was queued.
  virtual void OnSeekAsked() {}

 private:
  // Creates the graph and its interfaces; true when all four exist.
  bool CreateGraph();
  static DWORD WINAPI WorkerProc(void* argument);
  // Runs the graph, then waits for the stop event (stops the graph and ends)
  // or the seek event (carries out a pending seek).
  DWORD RunWorker();
  // Creates the stop and seek events and the worker thread; 1 when all three
  // exist. When one cannot be made, what was made is closed again and 0 is
  // returned.
  int StartWorker();
};

// The base of one concrete manager: the base typed for its kind, with the
// callback its grabber calls and the context it sees of the effect object.
template <class CallbackType, class ContextType>
class ManagerOf : public BufferingManager {
 public:
  // The grabber's callback of the current chain, or null.
  CallbackType* Callback() const { return static_cast<CallbackType*>(callback); }

  ContextType* const context;

 protected:
  ManagerOf(int kindValue, ContextType* owner, HWND notify, int instanceNumber)
      : BufferingManager(kindValue, owner->Host(), notify, instanceNumber), context(owner) {}
};

// Creates the manager's clock with its graph as owner; the host's processing
// call is kept out while it is stored.
HRESULT CreateClock(BufferingManager& manager);

}  // namespace sonavire
