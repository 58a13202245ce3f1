/*
 * Keeps a filter's state, clock, graph and name under one re-entrant lock and answers the
 * DirectShow filter interfaces from them. Control reaches the concrete filter through hooks:
 * leaving stopped calls OnActivate, returning to it calls OnDeactivate, and a Run from stopped
 * goes through Pause first. Pins are not stored here; EnumPins and FindPin walk PinCount and PinAt
 * on each call.
 */
#include "platform/filter_base.h"

#include <memory>

#include "platform/enum_pins.h"
#include "platform/exception_barrier.h"
#include "platform/task_memory.h"

namespace sonavire {

FilterBase::FilterBase(const wchar_t* name, IUnknown* owner, REFCLSID clsid) : CUnknown(name, owner), clsid_(clsid) {}

// The public IUnknown methods go to Owner(), so an aggregated filter shares its owner's identity;
// the filter's own interfaces are found in the non-delegating version.
HRESULT FilterBase::QueryInterface(REFIID iid, void** out) { return Owner()->QueryInterface(iid, out); }
ULONG FilterBase::AddRef() { return Owner()->AddRef(); }
ULONG FilterBase::Release() { return Owner()->Release(); }

HRESULT FilterBase::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (iid == IID_IBaseFilter || iid == IID_IMediaFilter || iid == IID_IPersist) {
    return GetInterface(static_cast<IBaseFilter*>(this), out);
  }
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT FilterBase::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = clsid_;
  return S_OK;
}

HRESULT FilterBase::Stop() {
  return ComBarrier([&] {
    CAutoLock lock(&lock_);
    // The hook runs while state_ still holds the old state, and a second Stop does not call it
    // again.
    if (state_ != State_Stopped) OnDeactivate();
    state_ = State_Stopped;
    return S_OK;
  });
}

HRESULT FilterBase::Pause() {
  return ComBarrier([&] {
    CAutoLock lock(&lock_);
    if (state_ == State_Stopped) {
      const HRESULT hr = OnActivate();
      // Returning before the assignment below keeps state_ at stopped, so a later Pause tries
      // OnActivate again. From running, no hook is called and only the state changes.
      if (FAILED(hr)) return hr;
    }
    state_ = State_Paused;
    return S_OK;
  });
}

HRESULT FilterBase::Run(REFERENCE_TIME start) {
  return ComBarrier([&] {
    CAutoLock lock(&lock_);
    if (state_ == State_Stopped) {
      // Pause takes lock_ again, which works only because the lock is re-entrant. Its failure
      // leaves start_ untouched.
      const HRESULT hr = Pause();
      if (FAILED(hr)) return hr;
    }
    start_ = start;
    state_ = State_Running;
    return S_OK;
  });
}

HRESULT FilterBase::GetState(DWORD, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  *state = State();
  return S_OK;
}

HRESULT FilterBase::SetSyncSource(IReferenceClock* clock) {
  CAutoLock lock(&lock_);
  clock_ = ComPtr<IReferenceClock>::Share(clock);
  return S_OK;
}

HRESULT FilterBase::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  CAutoLock lock(&lock_);
  *clock = ComPtr<IReferenceClock>(clock_).Detach();
  return S_OK;
}

HRESULT FilterBase::EnumPins(IEnumPins** pins) {
  return ComBarrier([&] {
    if (!pins) return E_POINTER;
    *pins = nullptr;
    auto list = std::make_shared<PinEnumerator::PinList>();
    for (int i = 0; i < PinCount(); ++i) list->push_back(PinAt(i));
    return PinEnumerator::Create(ComPtr<IBaseFilter>::Share(this), std::move(list), 0, pins);
  });
}

HRESULT FilterBase::FindPin(LPCWSTR id, IPin** pin) {
  return ComBarrier([&] {
    if (!id || !pin) return E_POINTER;
    *pin = nullptr;
    for (int i = 0; i < PinCount(); ++i) {
      LPWSTR pinId = nullptr;
      // A pin that cannot give its id is passed over, not treated as an error.
      if (FAILED(PinAt(i)->QueryId(&pinId))) continue;
      const TaskMemory<wchar_t> owned(pinId);
      if (lstrcmpW(pinId, id) == 0) {
        *pin = ComPtr<IPin>::Share(PinAt(i)).Detach();
        return S_OK;
      }
    }
    return VFW_E_NOT_FOUND;
  });
}

HRESULT FilterBase::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  CAutoLock lock(&lock_);
  // Cuts a long name to MAX_FILTER_NAME - 1 characters and always terminates it.
  lstrcpynW(info->achName, name_.c_str(), MAX_FILTER_NAME);
  // The caller receives its own reference on the graph and must release it, although graph_ itself
  // holds none.
  info->pGraph = ComPtr<IFilterGraph>::Share(graph_).Detach();
  return S_OK;
}

HRESULT FilterBase::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  return ComBarrier([&] {
    CAutoLock lock(&lock_);
    // The graph owns its filters: holding a reference back would make a cycle.
    graph_ = graph;
    // A null name becomes an empty one, since a wstring must not be assigned from null.
    name_ = name ? name : L"";
    return S_OK;
  });
}

HRESULT FilterBase::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

FILTER_STATE FilterBase::State() {
  CAutoLock lock(&lock_);
  return state_;
}

IFilterGraph* FilterBase::Graph() {
  CAutoLock lock(&lock_);
  return graph_;
}

REFERENCE_TIME FilterBase::StreamStart() {
  CAutoLock lock(&lock_);
  return start_;
}

}  // namespace sonavire
