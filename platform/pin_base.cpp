/*
 * Implements the side of IPin that does not depend on direction. The peer and media type are
 * written together under connectionLock_ and handed out as copies or counted references, so
 * callers use them after the lock is gone. Derived pins supply the type check, the preferred types
 * and the connection hooks, which are called here without connectionLock_ held. Reference counting
 * goes to the filter.
 */
#include "platform/pin_base.h"

#include <memory>

#include "platform/enum_media_types.h"
#include "platform/exception_barrier.h"
#include "platform/filter_base.h"
#include "platform/media_type.h"

namespace sonavire {

PinBase::PinBase(FilterBase* filter, const wchar_t* name, PIN_DIRECTION direction)
    : CUnknown(name, nullptr), filter_(filter), name_(name), direction_(direction) {}

HRESULT PinBase::QueryInterface(REFIID iid, void** out) { return NonDelegatingQueryInterface(iid, out); }
ULONG PinBase::AddRef() { return filter_->AddRef(); }
ULONG PinBase::Release() { return filter_->Release(); }
ULONG PinBase::NonDelegatingAddRef() { return filter_->AddRef(); }
ULONG PinBase::NonDelegatingRelease() { return filter_->Release(); }

HRESULT PinBase::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (iid == IID_IPin) return GetInterface(static_cast<IPin*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT PinBase::Disconnect() {
  return ComBarrier([&] {
    CAutoLock lock(filter_->FilterLock());
    // The filter lock is held from this check until the hook returns, so the test and the change
    // are one step to others that take that lock.
    if (!filter_->IsStopped()) return VFW_E_NOT_STOPPED;
    if (!IsConnected()) return S_FALSE;
    ClearConnection();
    // Runs after the peer is cleared, so an override that asks IsConnected gets false.
    OnDisconnected();
    return S_OK;
  });
}

HRESULT PinBase::ConnectedTo(IPin** pin) {
  // Peer() takes its own reference under the lock; Detach passes that reference to the caller, who
  // must release it.
  if (!pin) return E_POINTER;
  *pin = Peer().Detach();
  return *pin ? S_OK : VFW_E_NOT_CONNECTED;
}

HRESULT PinBase::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  CAutoLock lock(&connectionLock_);
  if (!peer_) {
    *type = AM_MEDIA_TYPE{};
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(type, &type_.Get());
}

HRESULT PinBase::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  // The caller receives a counted filter reference and has to release it.
  info->pFilter = ComPtr<IBaseFilter>::Share(filter_).Detach();
  info->dir = direction_;
  // Cuts a long name to MAX_PIN_NAME - 1 characters and still terminates it.
  lstrcpynW(info->achName, name_.c_str(), MAX_PIN_NAME);
  return S_OK;
}

HRESULT PinBase::QueryDirection(PIN_DIRECTION* direction) {
  if (!direction) return E_POINTER;
  *direction = direction_;
  return S_OK;
}

HRESULT PinBase::QueryId(LPWSTR* id) {
  if (!id) return E_POINTER;
  // The id is the pin's name with its terminator: a name of 3 characters takes 4 * 2 = 8 bytes.
  // The caller frees it with CoTaskMemFree.
  const size_t bytes = (name_.size() + 1) * sizeof(wchar_t);
  *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*id) return E_OUTOFMEMORY;
  CopyMemory(*id, name_.c_str(), bytes);
  return S_OK;
}

HRESULT PinBase::QueryAccept(const AM_MEDIA_TYPE* type) {
  return ComBarrier([&] {
    if (!type) return E_POINTER;
    // Failures and other success codes from the check alike become S_FALSE, a plain "not
    // accepted".
    return CheckMediaType(*type) == S_OK ? S_OK : S_FALSE;
  });
}

HRESULT PinBase::EnumMediaTypes(IEnumMediaTypes** types) {
  return ComBarrier([&] {
    if (!types) return E_POINTER;
    auto list = std::make_shared<MediaTypeEnumerator::TypeList>();
    OwnedMediaType type;
    // The first result other than S_OK ends the list, so a derived pin must number its types from
    // 0 without gaps. The move leaves type empty for the next round.
    for (int i = 0; GetMediaType(i, &type) == S_OK; ++i) list->push_back(std::move(type));
    return MediaTypeEnumerator::Create(std::move(list), 0, types);
  });
}

HRESULT PinBase::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

HRESULT PinBase::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  return ComBarrier([&] {
    OnNewSegment(start, stop, rate);
    return S_OK;
  });
}

bool PinBase::IsConnected() const {
  CAutoLock lock(&connectionLock_);
  return static_cast<bool>(peer_);
}

ComPtr<IPin> PinBase::Peer() const {
  CAutoLock lock(&connectionLock_);
  return peer_;
}

OwnedMediaType PinBase::ConnectionType() const {
  CAutoLock lock(&connectionLock_);
  return type_;
}

HRESULT PinBase::GetMediaType(int, OwnedMediaType*) { return VFW_S_NO_MORE_ITEMS; }

void PinBase::SetConnection(IPin* peer, const AM_MEDIA_TYPE& type) {
  // One hold of the lock covers both fields, so a reader cannot pair the new peer with the
  // previous connection's type.
  CAutoLock lock(&connectionLock_);
  peer_ = ComPtr<IPin>::Share(peer);
  type_.Set(type);
}

void PinBase::ClearConnection() {
  CAutoLock lock(&connectionLock_);
  peer_.Reset();
  type_.Clear();
}

}  // namespace sonavire
