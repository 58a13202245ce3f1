/*
 * Answers queries for ISampleGrabberCB itself and leaves other interfaces to the CUnknown part.
 */
#include "engine/grabber_callback.h"

#include "platform/exception_barrier.h"

namespace sonavire {

STDMETHODIMP GrabberCallback::QueryInterface(REFIID iid, void** out) {
  return ExceptionBarrier(E_UNEXPECTED, [&] {
    if (!out) return E_POINTER;
    // The cast selects the ISampleGrabberCB base, whose method table the grabber calls through.
    if (iid == IID_ISampleGrabberCB) return GetInterface(static_cast<ISampleGrabberCB*>(this), out);
    return NonDelegatingQueryInterface(iid, out);
  });
}

}  // namespace sonavire
