// The filter half of a DirectShow filter: state (stopped, paused, running),
// reference clock, membership of a graph, name and pins. A concrete filter
// says which pins it has and what happens when streaming starts and stops.
#pragma once

#include <strmif.h>
#include <vfwmsgs.h>

#include <string>

#include "platform/com_ptr.h"
#include "platform/critical_section.h"
#include "platform/module_lock.h"
#include "platform/unknown.h"

namespace sonavire {

class FilterBase : public CUnknown, public IBaseFilter {
 public:
  FilterBase(const wchar_t* name, IUnknown* owner, REFCLSID clsid);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;

  // IPersist
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
  // IMediaFilter
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
  HRESULT STDMETHODCALLTYPE GetState(DWORD timeoutMs, FILTER_STATE* state) override;
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
  HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;
  // IBaseFilter
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override;
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* info) override;

  // The lock that serialises state changes and connections (re-entrant).
  CCritSec* FilterLock() { return &lock_; }
  FILTER_STATE State();
  bool IsStopped() { return State() == State_Stopped; }
  // The graph the filter belongs to (no reference is held on it).
  IFilterGraph* Graph();
  // The reference time of stream time 0, as given to the last Run.
  REFERENCE_TIME StreamStart();

 protected:
  virtual int PinCount() = 0;
  virtual IPin* PinAt(int index) = 0;
  // Stopped -> paused, with the filter lock held: make streaming possible.
  // A failure leaves the filter stopped.
  virtual HRESULT OnActivate() { return S_OK; }
  // Paused or running -> stopped, with the filter lock held: end streaming
  // and return only when no sample is being processed any more.
  virtual void OnDeactivate() {}

 private:
  ModuleLock moduleLock_;
  CCritSec lock_{"filter lock", kRankFilterLock, kNestsWithItsRank};
  CLSID clsid_;
  FILTER_STATE state_ = State_Stopped;
  REFERENCE_TIME start_ = 0;
  ComPtr<IReferenceClock> clock_;
  IFilterGraph* graph_ = nullptr;
  std::wstring name_;
};

}  // namespace sonavire
