/*
 * Connects a file's stream through an optional decoder and the sample grabber to a null renderer,
 * and takes such a chain apart again. BuildChain reports how far it got through the fields of its
 * result, while the filters it made stay in the caller's ChainFilters. It undoes nothing when a
 * step fails, so a partial chain is left for RemoveChain.
 */
#include "engine/decoding_chain.h"

#include "platform/guids.h"

namespace sonavire {

namespace {

// The stream straight into the grabber's first free input pin, no media type
// given: true when no decoder is needed.
bool GrabberTakesStream(IGraphBuilder* graph, IBaseFilter* grabber, IPin* stream) {
  ComPtr<IPin> grabberIn;
  return grabber && SUCCEEDED(FindFreePin(grabber, PINDIR_INPUT, &grabberIn)) &&
         graph->ConnectDirect(stream, grabberIn.Get(), nullptr) == S_OK;
}

}  // namespace

ChainBuild BuildChain(IGraphBuilder* graph, const wchar_t* path, const ChainRecipe& recipe, ChainFilters* filters,
                      const std::function<void()>& addGrabber) {
  ChainBuild build;
  if (!OpenSplitter(graph, path, recipe.major, &filters->source, &filters->splitter, &build.stream)) return build;
  if (build.stream) {
    // The callback has to fill filters->grabber, which is read right after it; without a grabber
    // the stream may still connect to a decoder, but the output stays unconnected.
    addGrabber();
    if (recipe.grabberFirst && GrabberTakesStream(graph, filters->grabber.Get(), build.stream.Get())) {
      build.streamConnected = true;
    } else if (TryFilters(graph, recipe.decoders, recipe.decoderCount, build.stream.Get(), &filters->decoder)) {
      build.streamConnected = true;
    }
  }
  if (build.streamConnected &&
      SUCCEEDED(CreateFilter(graph, CLSID_NullRendererFilter, recipe.rendererName, &filters->nullRenderer)) &&
      filters->grabber) {
    // Intelligent connect may put a converter between decoder and grabber.
    const bool toGrabber =
        !filters->decoder || ConnectFilters(graph, filters->decoder.Get(), filters->grabber.Get()) == S_OK;
    if (toGrabber && SUCCEEDED(FindFreePin(filters->grabber.Get(), PINDIR_OUTPUT, &build.grabberOut)) &&
        ConnectToFilter(graph, filters->nullRenderer.Get(), build.grabberOut.Get(), false) == S_OK) {
      build.outputConnected = true;
    }
  }
  return build;
}

void RemoveChain(IGraphBuilder* graph, ChainFilters* filters) {
  RemoveFilter(graph, &filters->source);
  RemoveFilter(graph, &filters->splitter);
  RemoveFilter(graph, &filters->decoder);
  RemoveFilter(graph, &filters->grabber);
  RemoveFilter(graph, &filters->nullRenderer);
  // Sweeps out filters that have no slot in ChainFilters, such as a converter added by intelligent
  // connect.
  RemoveAllFilters(graph);
}

}  // namespace sonavire
