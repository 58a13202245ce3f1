#include "platform/enum_pins.h"

#include <new>

#include "platform/exception_barrier.h"

namespace sonavire {

PinEnumerator::PinEnumerator(ComPtr<IBaseFilter> filter, std::shared_ptr<const PinList> pins, size_t position)
    : CUnknown(L"PinEnumerator", nullptr), filter_(std::move(filter)), pins_(std::move(pins)), position_(position) {}

HRESULT PinEnumerator::Create(ComPtr<IBaseFilter> filter, std::shared_ptr<const PinList> pins, size_t position,
                              IEnumPins** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* e = new (std::nothrow) PinEnumerator(std::move(filter), std::move(pins), position);
  if (!e) return E_OUTOFMEMORY;
  return e->NonDelegatingQueryInterface(IID_IEnumPins, reinterpret_cast<void**>(out));
}

HRESULT PinEnumerator::QueryInterface(REFIID iid, void** out) { return Owner()->QueryInterface(iid, out); }
ULONG PinEnumerator::AddRef() { return Owner()->AddRef(); }
ULONG PinEnumerator::Release() { return Owner()->Release(); }

HRESULT PinEnumerator::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (iid == IID_IEnumPins) return GetInterface(static_cast<IEnumPins*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT PinEnumerator::Next(ULONG count, IPin** pins, ULONG* fetched) {
  if (!pins) return E_POINTER;
  if (count > 1 && !fetched) return E_INVALIDARG;
  ULONG n = 0;
  while (n < count && position_ < pins_->size()) {
    pins[n] = (*pins_)[position_++];
    pins[n++]->AddRef();
  }
  if (fetched) *fetched = n;
  return n == count ? S_OK : S_FALSE;
}

HRESULT PinEnumerator::Skip(ULONG count) {
  if (count > pins_->size() - position_) return S_FALSE;
  position_ += count;
  return S_OK;
}

HRESULT PinEnumerator::Reset() {
  position_ = 0;
  return S_OK;
}

HRESULT PinEnumerator::Clone(IEnumPins** out) {
  return ComBarrier([&] { return Create(filter_, pins_, position_, out); });
}

}  // namespace sonavire
