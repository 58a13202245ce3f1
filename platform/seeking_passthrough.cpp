/*
 * Relays IMediaSeeking calls up the filter chain and keeps no seeking state of its own. Each
 * method asks the deriving object's UpstreamSeeking anew, so a changed connection counts from the
 * next call on, as far as that lookup reports it. The upstream HRESULT comes back untouched,
 * success codes other than S_OK included. When the lookup gives null, the arguments are neither
 * read nor written.
 */
#include "platform/seeking_passthrough.h"

namespace sonavire {

// Each call goes to the upstream pin as it is; with nobody upstream to ask,
// seeking is not available here.

HRESULT SeekingPassThrough::GetCapabilities(DWORD* capabilities) {
  ComPtr<IMediaSeeking> upstream = UpstreamSeeking();
  return upstream ? upstream->GetCapabilities(capabilities) : E_NOTIMPL;
}

// The argument is both input and output: the caller passes the flags it wants and upstream leaves
// those it has, with S_FALSE when only some are present.
HRESULT SeekingPassThrough::CheckCapabilities(DWORD* capabilities) {
  ComPtr<IMediaSeeking> upstream = UpstreamSeeking();
  return upstream ? upstream->CheckCapabilities(capabilities) : E_NOTIMPL;
}

// An unsupported format is S_FALSE, which SUCCEEDED accepts, so callers must compare with S_OK.
HRESULT SeekingPassThrough::IsFormatSupported(const GUID* format) {
  ComPtr<IMediaSeeking> upstream = UpstreamSeeking();
  return upstream ? upstream->IsFormatSupported(format) : E_NOTIMPL;
}

HRESULT SeekingPassThrough::QueryPreferredFormat(GUID* format) {
  ComPtr<IMediaSeeking> upstream = UpstreamSeeking();
  return upstream ? upstream->QueryPreferredFormat(format) : E_NOTIMPL;
}

HRESULT SeekingPassThrough::GetTimeFormat(GUID* format) {
  ComPtr<IMediaSeeking> upstream = UpstreamSeeking();
  return upstream ? upstream->GetTimeFormat(format) : E_NOTIMPL;
}

HRESULT SeekingPassThrough::IsUsingTimeFormat(const GUID* format) {
  ComPtr<IMediaSeeking> upstream = UpstreamSeeking();
  return upstream ? upstream->IsUsingTimeFormat(format) : E_NOTIMPL;
}

// The unit is set upstream and not noted here, so the position and duration calls pass their
// numbers through unscaled.
HRESULT SeekingPassThrough::SetTimeFormat(const GUID* format) {
  ComPtr<IMediaSeeking> upstream = UpstreamSeeking();
  return upstream ? upstream->SetTimeFormat(format) : E_NOTIMPL;
}

HRESULT SeekingPassThrough::GetDuration(LONGLONG* duration) {
  ComPtr<IMediaSeeking> upstream = UpstreamSeeking();
  return upstream ? upstream->GetDuration(duration) : E_NOTIMPL;
}

HRESULT SeekingPassThrough::GetStopPosition(LONGLONG* stop) {
  ComPtr<IMediaSeeking> upstream = UpstreamSeeking();
  return upstream ? upstream->GetStopPosition(stop) : E_NOTIMPL;
}

HRESULT SeekingPassThrough::GetCurrentPosition(LONGLONG* current) {
  ComPtr<IMediaSeeking> upstream = UpstreamSeeking();
  return upstream ? upstream->GetCurrentPosition(current) : E_NOTIMPL;
}

// A null format pointer stands for the current time format, which is not known here, so nulls are
// forwarded too.
HRESULT SeekingPassThrough::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source, const GUID* sourceFormat) {
  ComPtr<IMediaSeeking> upstream = UpstreamSeeking();
  return upstream ? upstream->ConvertTimeFormat(target, targetFormat, source, sourceFormat) : E_NOTIMPL;
}

// Both pointers go up unchanged because upstream may write the resulting times back through them
// when the flags ask for it.
HRESULT SeekingPassThrough::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
  ComPtr<IMediaSeeking> upstream = UpstreamSeeking();
  return upstream ? upstream->SetPositions(current, currentFlags, stop, stopFlags) : E_NOTIMPL;
}

HRESULT SeekingPassThrough::GetPositions(LONGLONG* current, LONGLONG* stop) {
  ComPtr<IMediaSeeking> upstream = UpstreamSeeking();
  return upstream ? upstream->GetPositions(current, stop) : E_NOTIMPL;
}

HRESULT SeekingPassThrough::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  ComPtr<IMediaSeeking> upstream = UpstreamSeeking();
  return upstream ? upstream->GetAvailable(earliest, latest) : E_NOTIMPL;
}

// No copy of the rate is kept, so GetRate reports what upstream holds.
HRESULT SeekingPassThrough::SetRate(double rate) {
  ComPtr<IMediaSeeking> upstream = UpstreamSeeking();
  return upstream ? upstream->SetRate(rate) : E_NOTIMPL;
}

HRESULT SeekingPassThrough::GetRate(double* rate) {
  ComPtr<IMediaSeeking> upstream = UpstreamSeeking();
  return upstream ? upstream->GetRate(rate) : E_NOTIMPL;
}

HRESULT SeekingPassThrough::GetPreroll(LONGLONG* preroll) {
  ComPtr<IMediaSeeking> upstream = UpstreamSeeking();
  return upstream ? upstream->GetPreroll(preroll) : E_NOTIMPL;
}

}  // namespace sonavire
