// One decoding chain in a graph, as the two managers and the media probe
// build it: file source, splitter (unless the source delivers the stream
// itself), decoder (unless the grabber takes the stream as it is), Sample
// Grabber and Null Renderer, the splitters and decoders tried by class
// identifier in their fixed orders.
#pragma once

#include <dshow.h>

#include <cstddef>
#include <functional>
#include <iterator>

#include "engine/graph_helpers.h"
#include "platform/com_ptr.h"

namespace sonavire {

// The chain's filters, in the order they are taken out of the graph.
struct ChainFilters {
  ComPtr<IBaseFilter> source;    // the file source while a separate splitter is used
  ComPtr<IBaseFilter> splitter;  // the splitter, or the source when it delivers the stream itself
  ComPtr<IBaseFilter> decoder;   // when one was needed
  ComPtr<IBaseFilter> grabber;
  ComPtr<IBaseFilter> nullRenderer;
};

// What differs between the chain of sound and that of pictures.
struct ChainRecipe {
  GUID major;  // the splitter's output that is decoded
  const KnownFilter* decoders;
  size_t decoderCount;
  // The grabber is tried on the stream directly before any decoder (sound
  // may already be in the grabber's format).
  bool grabberFirst;
  const wchar_t* grabberName;
  const wchar_t* rendererName;
};

template <size_t N>
constexpr ChainRecipe MakeChainRecipe(REFGUID major, const KnownFilter (&decoders)[N], bool grabberFirst,
                                      const wchar_t* grabberName, const wchar_t* rendererName) {
  return ChainRecipe{major, decoders, std::size(decoders), grabberFirst, grabberName, rendererName};
}

// How far a build got.
struct ChainBuild {
  ComPtr<IPin> stream;           // the splitter's output pin of the major type; null without one
  ComPtr<IPin> grabberOut;       // the grabber's output pin, once what precedes it reached the grabber
  bool streamConnected = false;  // a decoder, or the grabber itself, took the stream
  bool outputConnected = false;  // the grabber's output reaches the Null Renderer
};

// Builds the chain for the file into the graph and `filters`. Once the
// stream is found, `addGrabber` adds the Sample Grabber into
// filters->grabber (the managers register their callback on it there). A
// failure ends the build where it occurs, with the filters as far as they
// were added; the caller has checked that the file exists.
ChainBuild BuildChain(IGraphBuilder* graph, const wchar_t* path, const ChainRecipe& recipe, ChainFilters* filters,
                      const std::function<void()>& addGrabber);

// Takes the chain's filters out of the graph in order, then whatever else
// is in it (converters that intelligent connect inserted).
void RemoveChain(IGraphBuilder* graph, ChainFilters* filters);

}  // namespace sonavire
