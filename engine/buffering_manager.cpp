#include "engine/buffering_manager.h"

#include <qedit.h>

#include <iterator>
#include <memory>

#include "engine/grabber_callback.h"
#include "engine/graph_helpers.h"
#include "engine/qorvex_clock.h"
#include "host/host_services.h"
#include "platform/debug_trace.h"
#include "platform/exception_barrier.h"
#include "platform/thread_stop.h"
#include "platform/threads.h"

namespace sonavire {

namespace {

constexpr int kStatePollMs = 150;
constexpr int kStatePolls = 100;
// The pause at the end of a file before its chain is taken out waits at most
// this many polls: it runs on the thread that stops playback, and a graph
// that has not paused by then does not (an Ogg file's at its end never does;
// the others pause within a poll or two).
constexpr int kParkPolls = 7;

constexpr DWORD kWorkerWaitMs = 100;
// The worker thread's exit codes.
constexpr DWORD kWorkerEnded = 110;
constexpr DWORD kWorkerNoManager = 100;
constexpr DWORD kWorkerFailed = 101;

OAFilterState GraphState(IMediaControl* control, HRESULT* hr) {
  const AtPlace at("asking the graph's state (IMediaControl::GetState)");
  OAFilterState state = State_Stopped;
  *hr = control->GetState(kStatePollMs, &state);
  return state;
}

bool Signalled(HANDLE event) { return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

// Polls until the graph reports `wanted`, at most `polls` times, or until
// the interrupt is signalled; a graph that never got there leaves a trace
// line.
void AwaitState(IMediaControl* control, OAFilterState wanted, HANDLE interrupt, int polls = kStatePolls) {
  for (int i = 0; i < polls && !Signalled(interrupt); ++i) {
    HRESULT hr;
    const OAFilterState s = GraphState(control, &hr);
    if (hr == S_OK && s == wanted) return;
  }
  if (!Signalled(interrupt)) SONAVIRE_TRACE("the graph did not reach state %d in %d polls", static_cast<int>(wanted), polls);
}

}  // namespace

BufferingManager::BufferingManager(int kindValue, RQEffect* hostEffect, HWND notify, int instanceNumber)
    : host(hostEffect), notifyWindow(notify), kind(kindValue) {
  if (CreateGraph() && RegisterGraph(instanceNumber) == S_OK) {
    ready = 1;
    if (notifyWindow) events->SetNotifyWindow(reinterpret_cast<OAHWND>(notifyWindow), kGraphEventMessage, 0);
  }
}

BufferingManager::~BufferingManager() = default;

bool BufferingManager::CreateGraph() {
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.PutVoid())))
    return false;
  graph.As(&control);
  graph.As(&events);
  graph.As(&seeking);
  return control && events && seeking;
}

void BufferingManager::ReleaseGraph() {
  if (control) control->Stop();
  RevokeGraphFromRot(&rotCookie);
  control.Reset();
  if (events) events->SetNotifyWindow(0, 0, 1);
  events.Reset();
  seeking.Reset();
  RemoveAllFilters();
  graph.Reset();
}

HRESULT BufferingManager::RegisterGraph(int instanceNumber) {
  return RegisterGraphInRot(graph.Get(), instanceNumber, kind == kAudioKind ? L"Audio" : L"Video", &rotCookie);
}

void BufferingManager::RemoveAllFilters() { sonavire::RemoveAllFilters(graph.Get()); }

void BufferingManager::AttachClock() {
  const AtPlace at("giving the graph its clock (IMediaFilter::SetSyncSource)");
  ComPtr<IMediaFilter> filter;
  if (!clock || FAILED(graph.As(&filter))) return;
  CheckGraphCall(filter->SetSyncSource(clock.get()), "IMediaFilter::SetSyncSource");
}

void BufferingManager::RestoreDefaultClock() {
  if (graph) CheckGraphCall(graph->SetDefaultSyncSource(), "IFilterGraph::SetDefaultSyncSource");
}

void BufferingManager::RunGraph(HANDLE interrupt) {
  if (!control || Signalled(interrupt)) return;
  HRESULT hr;
  if (GraphState(control.Get(), &hr) == State_Running && hr == S_OK) {
    playbackState = kStatePrebuffering;
    return;
  }
  AttachClock();
  playbackState = kStatePrebuffering;
  {
    const AtPlace at("running the graph (IMediaControl::Run)");
    if (SUCCEEDED(CheckGraphCall(control->Run(), "IMediaControl::Run"))) ++runs;
  }
  AwaitState(control.Get(), State_Running, interrupt);
}

void BufferingManager::StopGraph(HANDLE interrupt) {
  if (!control) return;
  HRESULT hr;
  if (GraphState(control.Get(), &hr) == State_Stopped && hr == S_OK) return;
  {
    const AtPlace at("stopping the graph (IMediaControl::Stop)");
    CheckGraphCall(control->Stop(), "IMediaControl::Stop");
  }
  AwaitState(control.Get(), State_Stopped, interrupt);
}

void BufferingManager::ParkAtEnd(IBaseFilter* splitter) {
  if (!seeking || !control) return;
  StopGraph();
  LONGLONG end = 0;
  if (FAILED(seeking->GetDuration(&end)) || end <= 0) return;
  const int idle = ConnectIdleOutputs(graph.Get(), splitter, L"Idle Stream Renderer");
  // A graph that played its streams to their end holds nothing of them any
  // more; only a stream nobody took (the picture of a file whose sound this
  // graph played) still has to be run out.
  if (endOfStream && idle == 0) return;
  // Positioned while stopped, the graph takes the new position when it
  // pauses: the splitter flushes what its streams hold, seeks to the end
  // and has nothing but the end of each stream left.
  sonavire::PositionGraph(seeking.Get(), end);
  CheckGraphCall(control->Pause(), "IMediaControl::Pause");
  AwaitState(control.Get(), State_Paused, nullptr, kParkPolls);
  StopGraph();
}

void BufferingManager::PositionGraph(LONGLONG at) {
  if (!seeking) return;
  sonavire::PositionGraph(seeking.Get(), at);
  // A chain's pins stand at the file's start until a seek moves them: the
  // start of a playback leaves them as they are, as it did before.
  if (at == 0 && !idleOutputsMoved) return;
  PositionIdleOutputs(chain.splitter.Get(), at);
  idleOutputsMoved = at != 0;
}

int BufferingManager::PrepareGraph() {
  if (!seeking) return 0;
  seekTarget = -1.0;
  pendingSeek = -1;
  seekInProgress = 0;
  paused = 0;
  {
    CAutoLock hold(&lock);
    queue.ReleaseCurrent(nullptr);
  }
  endOfStream = 0;
  endOfStreamSeen = 0;
  PositionGraph(0);
  segmentStart = 0;
  // A graph that cannot tell it (an empty chain) has none, not the last file's.
  duration = -1;
  DWORD caps = 0;
  if (SUCCEEDED(seeking->GetCapabilities(&caps)) && (caps & kDurationCapabilities) == kDurationCapabilities) {
    LONGLONG d = -1;
    if (SUCCEEDED(seeking->GetDuration(&d))) duration = d;
  }
  if (!clock) CreateClock(*this);
  return 1;
}

int BufferingManager::Start() {
  if (!PrepareGraph()) return 0;
  OnStart();
  return StartWorker();
}

int BufferingManager::StartWorker() {
  stopEvent.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  seekEvent.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (stopEvent && seekEvent) worker.reset(CreateOwnThread(&BufferingManager::WorkerProc, this));
  if (worker) return 1;
  // No worker will wait on them, and StopWorker only closes a worker's.
  stopEvent.reset();
  seekEvent.reset();
  return 0;
}

DWORD WINAPI BufferingManager::WorkerProc(void* argument) {
  if (!argument) return kWorkerNoManager;
  auto* manager = static_cast<BufferingManager*>(argument);
  return ExceptionBarrier(kWorkerFailed, [&] { return manager->RunWorker(); });
}

DWORD BufferingManager::RunWorker() {
  const PlaceBinding bound(workerPlace);
  ComApartment com(COINIT_MULTITHREADED);
  RunGraph(stopEvent.get());
  const HANDLE waits[2] = {stopEvent.get(), seekEvent.get()};
  for (;;) {
    DWORD w;
    {
      const AtPlace at("waiting for a stop or a seek");
      w = WaitForMultipleObjects(static_cast<DWORD>(std::size(waits)), waits, FALSE, kWorkerWaitMs);
    }
    // A wait that fails would fail again at once: end as if stopped.
    if (w == WAIT_OBJECT_0 || w == WAIT_FAILED) break;
    if (w == WAIT_OBJECT_0 + 1 && pendingSeek != -1) {
      const AtPlace at("carrying out a seek");
      CarryOutSeek();
    }
  }
  StopGraph();
  workerPlace.Set("ending");
  return kWorkerEnded;
}

int BufferingManager::StopWorker(const StopDeadline& deadline) {
  if (!worker || !stopEvent) return 0;
  SetEvent(stopEvent.get());
  if (!AwaitThreadEnd(worker.get(), deadline)) {
    // The thread waits on its events and runs the graph still: they stay.
    Retire();
    LogLine(host,
            "Sonavire: the %s worker did not end within %lu ms of the stop; it is left running, in: %s. Its graph, "
            "clock and queue are kept for it.",
            KindName(), static_cast<unsigned long>(kStopBoundMs), workerPlace.Get());
    return 0;
  }
  worker.reset();
  seekEvent.reset();
  stopEvent.reset();
  return 1;
}

void BufferingManager::Retire() {
  if (retired) return;
  retired = 1;
  // The thread runs the plug-in's code for as long as it takes.
  KeepModuleLoaded();
  // Graph viewers no longer list a graph that is not the effect's any more.
  RevokeGraphFromRot(&rotCookie);
}

int BufferingManager::Seek(LONGLONG target) {
  if (SeekOutsideGraph(target)) return 1;
  if (!HasStream() || !outputConnected) return 0;
  if (IsSeekIdle()) {
    MarkSeekStarted(target);
    if (target != duration) {
      endOfStream = 0;
      endOfStreamSeen = 0;
      OnEndForgotten();
    }
    pendingSeek = target;
    SetEvent(seekEvent.get());
  }
  OnSeekAsked();
  return 1;
}

LONGLONG BufferingManager::Advance(double seconds) { return clock ? clock->Advance(seconds) : 0; }

int BufferingManager::EndPlayback(const StopDeadline& deadline) {
  StopWorker(deadline);
  OnEndPlayback();
  if (retired) return 0;
  // The graph lets go of our clock before it is deleted; the processing call
  // (which advances the audio clock) is kept out while the pointer goes.
  RestoreDefaultClock();
  std::unique_ptr<QorvexClock> old;
  {
    HostLock hold(host);
    old = std::move(clock);
  }
  if (old && !old->EndAdviseThread(deadline.WaitMs())) {
    // Its advise thread still runs it: the clock is kept for it.
    KeepModuleLoaded();
    LogLine(host,
            "Sonavire: the %s clock's advise thread did not end within %lu ms of the stop; it is left running, in: %s. "
            "The clock is kept for it.",
            KindName(), static_cast<unsigned long>(kStopBoundMs), old->AdvisePlace());
    static_cast<void>(old.release());
  }
  old.reset();
  {
    CAutoLock hold(&lock);
    queue.Clear(nullptr);
  }
  seekInProgress = 0;
  paused = 0;
  duration = -1;
  return 1;
}

double BufferingManager::MediaTimeOf(IMediaSample* sample, double reported) const {
  REFERENCE_TIME start = 0, end = 0;
  if (FAILED(sample->GetTime(&start, &end))) return reported;
  return static_cast<double>(start + segmentStart.load()) / 1e7;
}

namespace {

// What a graph's event says of decoding that gave up: "stopped" ones end the
// stream with it, those that go on do not; null for every other event.
const char* GiveUpEvent(long code, bool* ended) {
  *ended = true;
  switch (code) {
    case EC_ERRORABORT:
    case EC_ERRORABORTEX:
      return "the graph aborted";
    case EC_STREAM_ERROR_STOPPED:
      return "a stream stopped on an error";
    case EC_FILE_CLOSED:
      return "the source file was closed";
    case EC_STREAM_ERROR_STILLPLAYING:
    case EC_ERROR_STILLPLAYING:
      *ended = false;
      return "a stream had an error and goes on";
    default:
      return nullptr;
  }
}

}  // namespace

void BufferingManager::DrainEvents() {
  if (!events) return;
  long code;
  LONG_PTR a, b;
  while (events->GetEvent(&code, &a, &b, 0) == S_OK) {
    bool ended = false;
    if (code == EC_COMPLETE) {
      endOfStream = 1;
    } else if (GiveUpEvent(code, &ended)) {
      // The stream ends where decoding gave up: what was decoded plays, and
      // the end follows. The user-interface thread logs it.
      giveUpError = a;
      giveUpCode = code;
      if (ended) endOfStream = 1;
    }
    events->FreeEventParams(code, a, b);
  }
}

bool BufferingManager::TakeGiveUp(const char** what, LONG_PTR* hr) {
  const long code = giveUpCode.exchange(0);
  if (!code) return false;
  bool ended = false;
  *what = GiveUpEvent(code, &ended);
  *hr = giveUpError.load();
  return *what != nullptr;
}

int BufferingManager::GetPositionMs() {
  if (!seeking) return 0;
  LONGLONG position = 0;
  if (FAILED(seeking->GetCurrentPosition(&position))) return 0;
  return static_cast<int>(position / 10000);
}

HRESULT BufferingManager::AddGrabber(const wchar_t* name, const AM_MEDIA_TYPE& type) {
  const HRESULT hr = AddSampleGrabber(graph.Get(), name, type, &chain.grabber);
  ComPtr<ISampleGrabber> sg;
  if (!chain.grabber || FAILED(chain.grabber.As(&sg))) return FAILED(hr) ? hr : E_NOINTERFACE;
  // Held here until the grabber holds it; one the grabber refused goes with
  // this reference.
  const ComPtr<GrabberCallback> made = ComPtr<GrabberCallback>::Share(MakeCallback());
  const bool registered = made && SUCCEEDED(sg->SetCallback(made.Get(), 0));
  // The host's processing call reads the callback's levels.
  HostLock hold(host);
  callback = registered ? made.Get() : nullptr;
  return hr;
}

void BufferingManager::TearDownGraph() {
  if (retired) {
    // The chain stays as it is, the callback registered with its grabber:
    // the graph's streaming threads may still deliver into it. Only the
    // processing call stops reading it.
    HostLock hold(host);
    callback = nullptr;
    return;
  }
  if (chain.grabber) {
    ComPtr<ISampleGrabber> sg;
    // Out of the processing call's reach before the grabber frees it.
    {
      HostLock hold(host);
      callback = nullptr;
    }
    if (SUCCEEDED(chain.grabber.As(&sg))) sg->SetCallback(nullptr, 0);
  }
  ParkAtEnd(chain.splitter.Get());
  RemoveChain(graph.Get(), &chain);
  idleOutputsMoved = false;
  OnChainRemoved();
}

HRESULT CreateClock(BufferingManager& manager) {
  QorvexClock* clock = nullptr;
  const HRESULT hr = CreateQorvexClock(manager.graph.Get(), &clock);
  HostLock hold(manager.host);
  manager.clock.reset(clock);
  return hr;
}

}  // namespace sonavire
