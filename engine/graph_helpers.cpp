/*
 * Builds and takes apart DirectShow graphs in small steps. OpenSplitter adds the file source and,
 * where that does not deliver the wanted stream, runs TryFilters, which creates each candidate
 * with CreateFilter, joins it with ConnectToFilter and takes a refused one out again with
 * RemoveFilter. AddSampleGrabber and ConnectFilters serve the rest of a chain, and the idle-output
 * helpers deal with splitter pins that are left over. State lives in the graph and in the caller's
 * pointers, so a filter handed back is held by both until it is removed.
 */
#include "engine/graph_helpers.h"

#include "engine/splitter_list.h"

#include "platform/guids.h"
#include "platform/debug_trace.h"

#include <qedit.h>

#include <cwchar>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "platform/media_type.h"

namespace sonavire {

namespace {

// A media type in task memory as an enumerator hands it out, freed with its
// contents when it goes out of scope.
struct TaskMediaTypeDeleter {
  void operator()(AM_MEDIA_TYPE* type) const { DeleteMediaType(type); }
};
using TaskMediaType = std::unique_ptr<AM_MEDIA_TYPE, TaskMediaTypeDeleter>;

// The filter's unconnected pins of the direction, in enumeration order. They
// are gathered before any is used: a connection may change the filter's pins
// and put an open enumeration out of step.
HRESULT FreePins(IBaseFilter* filter, PIN_DIRECTION direction, std::vector<ComPtr<IPin>>* out) {
  ComPtr<IEnumPins> pins;
  const HRESULT hr = filter->EnumPins(pins.Put());
  if (FAILED(hr)) return hr;
  ComPtr<IPin> pin;
  while (pins->Next(1, pin.Put(), nullptr) == S_OK) {
    PIN_DIRECTION dir;
    ComPtr<IPin> peer;
    // ConnectedTo fails on a pin without a peer, so failure here is what marks the pin as free.
    if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == direction && FAILED(pin->ConnectedTo(peer.Put())))
      out->push_back(pin);
  }
  return S_OK;
}

}  // namespace

// On success the filter is in the graph and in *out; on failure *out is left as it was.
HRESULT CreateFilter(IGraphBuilder* graph, REFCLSID clsid, const wchar_t* name, ComPtr<IBaseFilter>* out) {
  if (!graph || !out) return E_POINTER;
  ComPtr<IBaseFilter> filter;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.PutVoid());
  if (FAILED(hr)) SONAVIRE_TRACE("CreateFilter \"%ls\": CoCreateInstance refused, hr 0x%08lX", name, SONAVIRE_TRACE_HR(hr));
  if (FAILED(hr)) return hr;
  hr = graph->AddFilter(filter.Get(), name);
  if (hr != S_OK && hr != VFW_S_DUPLICATE_NAME) SONAVIRE_TRACE("CreateFilter \"%ls\": AddFilter refused, hr 0x%08lX", name, SONAVIRE_TRACE_HR(hr));
  // A duplicate name is no failure, since the graph adds the filter under an altered name. Other
  // success codes become E_FAIL, so that callers testing with FAILED notice them.
  if (hr != S_OK && hr != VFW_S_DUPLICATE_NAME) return FAILED(hr) ? hr : E_FAIL;
  *out = std::move(filter);
  return S_OK;
}

// Offers the upstream pin to the filter's free inputs in turn and stops at the first that accepts.
// With `direct` the two pins must agree by themselves; without it the graph may insert converters
// between them.
HRESULT ConnectToFilter(IGraphBuilder* graph, IBaseFilter* filter, IPin* upstream, bool direct) {
  if (!graph || !filter || !upstream) return E_POINTER;
  std::vector<ComPtr<IPin>> candidates;
  const HRESULT hr = FreePins(filter, PINDIR_INPUT, &candidates);
  if (FAILED(hr)) return hr;
  for (const ComPtr<IPin>& pin : candidates) {
    const HRESULT connected =
        direct ? graph->ConnectDirect(upstream, pin.Get(), nullptr) : graph->Connect(upstream, pin.Get());
    if (connected != S_OK)
      SONAVIRE_TRACE("ConnectToFilter %ls -> %ls: %s refused, hr 0x%08lX", SONAVIRE_TRACE_NAME(upstream),
                     SONAVIRE_TRACE_NAME(pin.Get()), direct ? "ConnectDirect" : "Connect", SONAVIRE_TRACE_HR(connected));
    if (connected == S_OK) return S_OK;
  }
  SONAVIRE_TRACE("ConnectToFilter %ls -> %ls: no free input pin took the stream", SONAVIRE_TRACE_NAME(upstream), SONAVIRE_TRACE_NAME(filter));
  return E_FAIL;
}

HRESULT FindFreePin(IBaseFilter* filter, PIN_DIRECTION direction, ComPtr<IPin>* out) {
  if (!filter || !out) return E_POINTER;
  std::vector<ComPtr<IPin>> candidates;
  const HRESULT hr = FreePins(filter, direction, &candidates);
  if (FAILED(hr)) return hr;
  // Success thus means that *out holds a pin.
  if (candidates.empty()) return E_FAIL;
  *out = std::move(candidates.front());
  return S_OK;
}

// Unlike FindFreePin, this also returns a pin that is already connected. When a pin is found,
// *type passes to the caller, who frees it with DeleteMediaType; otherwise *type is null.
ComPtr<IPin> FindOutputPinOfMajorType(IBaseFilter* filter, REFGUID major, AM_MEDIA_TYPE** type) {
  if (type) *type = nullptr;
  ComPtr<IEnumPins> pins;
  if (!filter || FAILED(filter->EnumPins(pins.Put()))) return nullptr;
  ComPtr<IPin> pin;
  while (pins->Next(1, pin.Put(), nullptr) == S_OK) {
    PIN_DIRECTION dir;
    if (FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) continue;
    ComPtr<IEnumMediaTypes> types;
    if (FAILED(pin->EnumMediaTypes(types.Put()))) continue;
    AM_MEDIA_TYPE* next = nullptr;
    while (types->Next(1, &next, nullptr) == S_OK) {
      // Clearing `next` leaves the type with a single owner, which frees it at the end of the pass
      // unless it is released to the caller.
      TaskMediaType mt(std::exchange(next, nullptr));
      if (mt && mt->majortype == major) {
        if (type) *type = mt.release();
        return pin;
      }
    }
  }
  SONAVIRE_TRACE("FindOutputPinOfMajorType %ls: no output pin offers the stream type", SONAVIRE_TRACE_NAME(filter));
  return nullptr;
}

// The list's order is the preference: the first filter that takes the stream stays in the graph,
// and later ones are not created.
bool TryFilters(IGraphBuilder* graph, const KnownFilter* list, size_t count, IPin* upstream, ComPtr<IBaseFilter>* out) {
  for (size_t i = 0; i < count; ++i) {
    ComPtr<IBaseFilter> filter;
    if (FAILED(CreateFilter(graph, list[i].clsid, list[i].name, &filter))) continue;
    if (ConnectToFilter(graph, filter.Get(), upstream, true) == S_OK) {
      *out = std::move(filter);
      return true;
    }
    // A refused filter must leave the graph, or it would stay there unconnected and be open to
    // later intelligent connects.
    RemoveFilter(graph, &filter);
  }
  SONAVIRE_TRACE("TryFilters %ls: none of %d filters took the stream", SONAVIRE_TRACE_NAME(upstream), static_cast<int>(count));
  return false;
}

// Expects *source and *splitter to be empty on entry, since their state steers the steps below. A
// source that offers the major type itself is stored as the splitter and *source stays null;
// otherwise it goes into *source and the known splitters are tried on its first free output. After
// a failure the filters already added remain in these pointers for the caller to remove.
bool OpenSplitter(IGraphBuilder* graph, const wchar_t* path, REFGUID major, ComPtr<IBaseFilter>* source,
                  ComPtr<IBaseFilter>* splitter, ComPtr<IPin>* pin) {
  ComPtr<IBaseFilter> added;
  const HRESULT sourceResult = graph->AddSourceFilter(path, L"Source", added.Put());
  if (sourceResult != S_OK) SONAVIRE_TRACE("OpenSplitter \"%ls\": AddSourceFilter refused, hr 0x%08lX", path, SONAVIRE_TRACE_HR(sourceResult));
  if (added) {
    *pin = FindOutputPinOfMajorType(added.Get(), major);
    if (*pin) *splitter = added;
    else *source = added;
  }
  if (sourceResult == S_OK && !*splitter && *source) {
    ComPtr<IPin> sourceOut;
    if (SUCCEEDED(FindFreePin(source->Get(), PINDIR_OUTPUT, &sourceOut)))
      TryFilters(graph, kSplitters, sourceOut.Get(), splitter);
    if (*splitter) *pin = FindOutputPinOfMajorType(splitter->Get(), major);
  }
  if (sourceResult == S_OK && !*splitter) SONAVIRE_TRACE("OpenSplitter \"%ls\": no splitter opened the file", path);
  // True means that the file was opened, not that the stream exists: a splitter without an output
  // of the major type leaves *pin null.
  if (sourceResult == S_OK && *splitter) return true;
  pin->Reset();
  return false;
}

// Gives each free output a Null Renderer of its own and returns how many were connected. The
// renderers are held by the graph alone, so they go when the graph is emptied.
int ConnectIdleOutputs(IGraphBuilder* graph, IBaseFilter* filter, const wchar_t* name) {
  if (!graph || !filter) return 0;
  std::vector<ComPtr<IPin>> idle;
  if (FAILED(FreePins(filter, PINDIR_OUTPUT, &idle))) return 0;
  int connected = 0;
  for (const ComPtr<IPin>& p : idle) {
    ComPtr<IBaseFilter> renderer;
    // Pins connected before a failed creation still count.
    if (FAILED(CreateFilter(graph, CLSID_NullRendererFilter, name, &renderer))) break;
    if (ConnectToFilter(graph, renderer.Get(), p.Get(), true) == S_OK) ++connected;
    else RemoveFilter(graph, &renderer);
  }
  return connected;
}

// Seeks through the free pins themselves, which a seek on the graph does not reach because no
// renderer lies behind them. Pins without IMediaSeeking are passed over.
int PositionIdleOutputs(IBaseFilter* splitter, LONGLONG at) {
  if (!splitter) return 0;
  std::vector<ComPtr<IPin>> idle;
  if (FAILED(FreePins(splitter, PINDIR_OUTPUT, &idle))) return 0;
  int positioned = 0;
  for (const ComPtr<IPin>& p : idle) {
    ComPtr<IMediaSeeking> pinSeeking;
    if (FAILED(p.As(&pinSeeking))) continue;
    // SetPositions takes a pointer it may write through, so each pin gets a fresh copy of `at`.
    LONGLONG current = at;
    const HRESULT hr =
        pinSeeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    if (SUCCEEDED(hr)) ++positioned;
  }
  return positioned;
}

void RemoveAllFilters(IGraphBuilder* graph) {
  if (!graph) return;
  ComPtr<IEnumFilters> filters;
  if (FAILED(graph->EnumFilters(filters.Put()))) return;
  ComPtr<IBaseFilter> filter;
  while (filters->Next(1, filter.Put(), nullptr) == S_OK) {
    graph->RemoveFilter(filter.Get());
    // Removing a filter puts the enumerator out of step, so it starts again from the first filter
    // left; the loop ends once none remain.
    filters->Reset();
  }
}

// Without a graph only the caller's reference is dropped. An empty pointer is accepted, so a
// partly built chain can be removed by the same calls.
void RemoveFilter(IGraphBuilder* graph, ComPtr<IBaseFilter>* filter) {
  if (graph && *filter) graph->RemoveFilter(filter->Get());
  filter->Reset();
}

// A directory counts as existing too; the search reads the directory entry and does not open the
// file.
bool PathExists(const wchar_t* path) {
  if (!path || !path[0]) return false;
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW(path, &data);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  return true;
}

// Once the grabber is in the graph, *out is filled even if a later step fails, so the caller can
// still remove it.
HRESULT AddSampleGrabber(IGraphBuilder* graph, const wchar_t* name, const AM_MEDIA_TYPE& type,
                         ComPtr<IBaseFilter>* out) {
  ComPtr<IBaseFilter> filter;
  HRESULT hr = CreateFilter(graph, CLSID_SampleGrabberFilter, name, &filter);
  if (FAILED(hr)) return hr;
  ComPtr<ISampleGrabber> sg;
  hr = filter.As(&sg);
  if (SUCCEEDED(hr)) {
    sg->SetBufferSamples(TRUE);
    hr = sg->SetMediaType(const_cast<AM_MEDIA_TYPE*>(&type));
    if (FAILED(hr)) SONAVIRE_TRACE("AddSampleGrabber \"%ls\": SetMediaType refused, hr 0x%08lX", name, SONAVIRE_TRACE_HR(hr));
  }
  *out = std::move(filter);
  return hr;
}

// Uses the first free output of `from`. Converters may be inserted on the way, and the caller gets
// no pointer to them; RemoveAllFilters finds them by enumeration.
HRESULT ConnectFilters(IGraphBuilder* graph, IBaseFilter* from, IBaseFilter* to) {
  ComPtr<IPin> out;
  HRESULT hr = FindFreePin(from, PINDIR_OUTPUT, &out);
  if (FAILED(hr)) return hr;
  return ConnectToFilter(graph, to, out.Get(), false);
}

HRESULT RegisterGraphInRot(IGraphBuilder* graph, int instanceNumber, const wchar_t* kind, DWORD* cookie) {
  *cookie = 0;
  if (!graph) return E_POINTER;
  ComPtr<IRunningObjectTable> rot;
  HRESULT hr = GetRunningObjectTable(0, rot.Put());
  if (FAILED(hr)) return hr;
  wchar_t name[128];
  // Graph viewers recognise the "FilterGraph ... pid ..." pattern in the table, so this part of
  // the name must keep its form.
  const int n = std::swprintf(name, std::size(name), L"FilterGraph %08x pid %08x - Sonavire(%d) %ls",
                              static_cast<unsigned>(reinterpret_cast<UINT_PTR>(graph)),
                              static_cast<unsigned>(GetCurrentProcessId()), instanceNumber, kind);
  if (n < 0 || static_cast<size_t>(n) >= std::size(name)) return E_FAIL;
  ComPtr<IMoniker> moniker;
  hr = CreateItemMoniker(L"!", name, moniker.Put());
  if (FAILED(hr)) return hr;
  // The flag makes the table hold a strong reference: the graph stays alive until
  // RevokeGraphFromRot is called with this cookie, even after its other references are gone.
  return rot->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, graph, moniker.Get(), cookie);
}

void RevokeGraphFromRot(DWORD* cookie) {
  // A cookie of 0 means not registered, so revoking twice or after a failed registration does
  // nothing.
  if (!*cookie) return;
  ComPtr<IRunningObjectTable> rot;
  if (SUCCEEDED(GetRunningObjectTable(0, rot.Put()))) rot->Revoke(*cookie);
  *cookie = 0;
}

// Passes the result through unchanged, so a call can be wrapped in place.
HRESULT CheckGraphCall(HRESULT hr, const char* call) {
  static_cast<void>(call);  // only the trace reads it
  if (FAILED(hr)) SONAVIRE_TRACE("%s refused, hr 0x%08lX", call, SONAVIRE_TRACE_HR(hr));
  return hr;
}

// Moves only the start position; the stop position stays as it is. The position counts in the
// graph's current time format.
HRESULT PositionGraph(IMediaSeeking* seeking, LONGLONG position) {
  if (!seeking) return E_POINTER;
  return CheckGraphCall(
      seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
      "IMediaSeeking::SetPositions");
}

}  // namespace sonavire
