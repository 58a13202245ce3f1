// Graph-building helpers shared by the audio engine, the video engine and the
// media probe: filters by class identifier, pin search and connection,
// emptying a graph, and registration for graph viewers.
#pragma once

#include <dshow.h>

#include <cstddef>

#include "platform/com_ptr.h"
#include "platform/guids.h"
#include "platform/interface_ids.h"
#include "platform/media_type.h"

namespace sonavire {

// The seeking capabilities a graph needs for its duration to be read.
inline constexpr DWORD kDurationCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration;

// A filter tried by class identifier, and the name it is added under.
struct KnownFilter {
  const wchar_t* name;
  CLSID clsid;
};

// Tries each filter of the list on upstream, in order, connecting directly;
// the first that connects is kept in *out, the ones before it are taken out
// of the graph again. False when none connected.
bool TryFilters(IGraphBuilder* graph, const KnownFilter* list, size_t count, IPin* upstream, ComPtr<IBaseFilter>* out);
template <size_t N>
bool TryFilters(IGraphBuilder* graph, const KnownFilter (&list)[N], IPin* upstream, ComPtr<IBaseFilter>* out) {
  return TryFilters(graph, list, N, upstream, out);
}

// The front of every chain: adds the file's source; when the source itself
// offers a stream of the major type it is the splitter, otherwise the
// splitter list is tried on its output. *pin is then the splitter's stream of
// that type (null when it has none). False when there is no splitter; *pin is
// then null.
bool OpenSplitter(IGraphBuilder* graph, const wchar_t* path, REFGUID major, ComPtr<IBaseFilter>* source,
                  ComPtr<IBaseFilter>* splitter, ComPtr<IPin>* pin);

// Creates an in-process instance of the class and adds it to the graph under
// name. On success *out holds the filter; otherwise nothing is kept.
// VFW_S_DUPLICATE_NAME counts as success.
HRESULT CreateFilter(IGraphBuilder* graph, REFCLSID clsid, const wchar_t* name, ComPtr<IBaseFilter>* out);

// Connects upstream to the first unconnected input pin of filter that takes it,
// in enumeration order: directly with no media type (direct true) or with the
// graph's intelligent connect. E_FAIL when no pin connected.
HRESULT ConnectToFilter(IGraphBuilder* graph, IBaseFilter* filter, IPin* upstream, bool direct);

// The first pin of the given direction whose ConnectedTo query fails.
HRESULT FindFreePin(IBaseFilter* filter, PIN_DIRECTION direction, ComPtr<IPin>* out);

// The first output pin, in enumeration order, offering a media type of the
// given major type (connected or not). When `type` is given, the type found
// is handed to the caller there, who frees it with DeleteMediaType.
ComPtr<IPin> FindOutputPinOfMajorType(IBaseFilter* filter, REFGUID major, AM_MEDIA_TYPE** type = nullptr);

// Connects each unconnected output pin of filter directly to a Null Renderer
// of its own, added to the graph under name. Returns how many connected; a
// renderer that takes no pin is removed again.
int ConnectIdleOutputs(IGraphBuilder* graph, IBaseFilter* filter, const wchar_t* name);

// Gives each unconnected output pin of the splitter the start position `at`
// (while the graph is stopped). The graph positions only the pins its
// renderers reach, but the platform's splitter runs all its streams from
// one position, which an unconnected pin ahead of the connected one holds:
// a sound graph of a file whose picture pin comes first then played the
// sound from that pin's position (the file's start) after a seek, silence
// until it reached the target. Returns how many pins took the position.
int PositionIdleOutputs(IBaseFilter* splitter, LONGLONG at);

// Removes every filter from the graph.
void RemoveAllFilters(IGraphBuilder* graph);

// Removes a filter from the graph (if there) and releases the reference.
void RemoveFilter(IGraphBuilder* graph, ComPtr<IBaseFilter>* filter);

// True when FindFirstFileW finds the path (the search handle is closed at once).
bool PathExists(const wchar_t* path);

// Adds a Sample Grabber under name with sample buffering on, asking for the
// given media type; no callback is registered.
HRESULT AddSampleGrabber(IGraphBuilder* graph, const wchar_t* name, const AM_MEDIA_TYPE& type,
                         ComPtr<IBaseFilter>* out);

// Connects the first unconnected output pin of from to the first unconnected
// input pin of to by intelligent connect.
HRESULT ConnectFilters(IGraphBuilder* graph, IBaseFilter* from, IBaseFilter* to);

// Registers the graph in the running object table under
// "FilterGraph %08x pid %08x - Sonavire(N) KIND"; *cookie 0 on failure.
HRESULT RegisterGraphInRot(IGraphBuilder* graph, int instanceNumber, const wchar_t* kind, DWORD* cookie);
void RevokeGraphFromRot(DWORD* cookie);

// The result of a call that drives a built graph (its state, position or
// clock), passed on; where it failed, a trace line names the call.
HRESULT CheckGraphCall(HRESULT hr, const char* call);
// Positions the graph at `position` (100 ns, absolute), the stop position
// left as it is.
HRESULT PositionGraph(IMediaSeeking* seeking, LONGLONG position);

}  // namespace sonavire
