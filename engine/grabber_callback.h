// The base of the two managers' Sample Grabber callbacks: the COM object a
// grabber holds (the only reference to it while it is registered) and whose
// SampleCB puts decoded buffers into the manager's queue.
#pragma once

#include <qedit.h>

#include "platform/unknown.h"

namespace sonavire {

class GrabberCallback : public ISampleGrabberCB, public CUnknown {
 public:
  // IUnknown, forwarded to the object part, which answers IUnknown and
  // ISampleGrabberCB; the object deletes itself when its count returns to 0.
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override { return NonDelegatingAddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return NonDelegatingRelease(); }
  // The grabber is told to call SampleCB.
  STDMETHODIMP BufferCB(double, BYTE*, long) override { return E_NOTIMPL; }

  // Seconds of decoded data in the manager's queue, which the consumer paces
  // the graph by. Takes the manager lock itself; the lock is re-entrant, so a
  // caller that already holds it may call this as well.
  virtual double GetBufferedSeconds() = 0;

 protected:
  GrabberCallback() : CUnknown(nullptr, nullptr) {}
};

}  // namespace sonavire
