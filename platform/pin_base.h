// What input and output pins share: the connection (peer and media type),
// identity and direction, media-type enumeration and acceptance. A pin's
// references are its filter's: the pin lives as long as the filter.
#pragma once

#include <strmif.h>
#include <vfwmsgs.h>

#include <string>

#include "platform/com_ptr.h"
#include "platform/critical_section.h"
#include "platform/owned_media_type.h"
#include "platform/unknown.h"

namespace sonavire {

class FilterBase;

class PinBase : public CUnknown, public IPin {
 public:
  PinBase(FilterBase* filter, const wchar_t* name, PIN_DIRECTION direction);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
  ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override;
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) override;
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) override;
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  FilterBase* Filter() const { return filter_; }
  bool IsConnected() const;
  ComPtr<IPin> Peer() const;
  // A copy of the connection's media type (empty when not connected).
  OwnedMediaType ConnectionType() const;

 protected:
  // S_OK when the pin can take (input) or produce (output) the type now.
  virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE& type) = 0;
  // The pin's preferred types in order: S_OK and the type for index, or
  // VFW_S_NO_MORE_ITEMS past the last.
  virtual HRESULT GetMediaType(int index, OwnedMediaType* type);
  // After the peer and type are recorded; a failure undoes the connection.
  virtual HRESULT OnConnected() { return S_OK; }
  virtual void OnDisconnected() {}
  virtual void OnNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {}

  void SetConnection(IPin* peer, const AM_MEDIA_TYPE& type);
  void ClearConnection();

 private:
  FilterBase* filter_;
  std::wstring name_;
  PIN_DIRECTION direction_;
  // Guards peer_ and type_ alone; never held while calling out of the pin.
  mutable CCritSec connectionLock_{"pin connection lock", kRankConnectionLock};
  ComPtr<IPin> peer_;
  OwnedMediaType type_;
};

}  // namespace sonavire
