// The video chain: source, splitter, decoder, "Video Sample Grabber" and
// "Null Video Renderer", tried by class identifier in a fixed order.
#include <dshow.h>
#include <qedit.h>

#include "engine/graph_helpers.h"
#include "engine/splitter_list.h"
#include "host/host_services.h"
#include "host/plugin.h"
#include "platform/guids.h"
#include "video/frame_pool.h"
#include "video/render_window.h"
#include "video/video_capture.h"
#include "video/video_filters.h"
#include "video/video_manager.h"

namespace sonavire {

namespace {




}  // namespace

VideoBufferingManager::VideoBufferingManager(PlugIn* owner, HWND notify, int instanceNumber)
    : BufferingManager(kVideoKind, owner), notifyWindow(notify), effect(owner) {
  if (CreateGraph() && RegisterGraph(instanceNumber) == S_OK) {
    ready = 1;
    if (notifyWindow) events->SetNotifyWindow(reinterpret_cast<OAHWND>(notifyWindow), kGraphEventMessage, 0);
  }
}

VideoBufferingManager::~VideoBufferingManager() { ReleaseGraph(); }

int VideoBufferingManager::BuildGraph(const wchar_t* path) {
  videoPresent = 0;
  outputConnected = 0;
  if (!ready || !path || !PathExists(path)) return 0;
  AM_MEDIA_TYPE* videoType = nullptr;
  ComPtr<IPin> videoPin;
  int result = 0;
  if (OpenSplitter(graph.Get(), path, MEDIATYPE_Video, &source, &splitter, &videoPin, &videoType)) {
    if (videoPin) {
      AddVideoGrabber();
      if (TryFilters(graph.Get(), kVideoDecoders, 6, videoPin.Get(), &decoder)) videoPresent = 1;
    }
    if (videoPresent && SUCCEEDED(AddNullRenderer()) && nullRenderer && grabber) {
      ComPtr<IPin> decoderOut, grabberOut;
      if (SUCCEEDED(FindFreePin(decoder.Get(), PINDIR_OUTPUT, &decoderOut)) &&
          ConnectToFilter(grabber.Get(), decoderOut.Get(), false) == S_OK &&
          SUCCEEDED(FindFreePin(grabber.Get(), PINDIR_OUTPUT, &grabberOut)) &&
          ConnectToFilter(nullRenderer.Get(), grabberOut.Get(), false) == S_OK) {
        outputConnected = 1;
      }
      // The decoded format, whether or not the last connection worked.
      AM_MEDIA_TYPE mt = {};
      if (grabberOut && SUCCEEDED(grabberOut->ConnectionMediaType(&mt))) {
        if (IsVideoMediaType(mt) && mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= 88 && mt.pbFormat) {
          const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
          frameGeometry = GeometryFromVideoInfo(*vih, videoFormat);
          frameHeight = frameGeometry.Height();
          frameWidth = frameGeometry.Width();
          if (vih->AvgTimePerFrame > 0) fileRate = 10000000.0 / static_cast<double>(vih->AvgTimePerFrame);
          presentationRate = fileRate <= 25.0 ? fileRate : 25.0;
          result = 1;
        }
        FreeMediaType(mt);
      }
    }
    if (videoPin) {
      AM_MEDIA_TYPE mt = {};
      if (SUCCEEDED(videoPin->ConnectionMediaType(&mt))) {
        if (IsVideoMediaType(mt)) fourCC = mt.subtype.Data1;
        FreeMediaType(mt);
      }
    }
  }
  DeleteMediaType(videoType);
  return result;
}

HRESULT VideoBufferingManager::AddVideoGrabber() {
  AM_MEDIA_TYPE mt = {};
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = GrabberSubtypeFor(videoFormat);
  const HRESULT hr = AddSampleGrabber(graph.Get(), L"Video Sample Grabber", mt, &grabber);
  ComPtr<ISampleGrabber> sg;
  if (!grabber || FAILED(grabber.As(&sg))) return FAILED(hr) ? hr : E_NOINTERFACE;
  VideoCB* made = VideoCB::Create(this, effect);
  if (made) sg->SetCallback(made, 0);
  // The host's processing call reads the callback's levels.
  HostLock hold(effect);
  callback = made;
  return hr;
}

HRESULT VideoBufferingManager::AddNullRenderer() {
  return CreateFilter(CLSID_NullRendererFilter, &nullRenderer, L"Null Video Renderer");
}

void VideoBufferingManager::TearDownGraph() {
  if (grabber) {
    ComPtr<ISampleGrabber> sg;
    // Out of the processing call's reach before the grabber frees it.
    {
      HostLock hold(effect);
      callback = nullptr;
    }
    if (SUCCEEDED(grabber.As(&sg))) sg->SetCallback(nullptr, 0);
  }
  ParkAtEnd(splitter.Get());
  RemoveFilter(graph.Get(), &source);
  RemoveFilter(graph.Get(), &splitter);
  RemoveFilter(graph.Get(), &decoder);
  RemoveFilter(graph.Get(), &grabber);
  RemoveFilter(graph.Get(), &nullRenderer);
  RemoveAllFilters();
  videoPresent = 0;
  outputConnected = 0;
  CAutoLock hold(&lock);
  DeleteNode(scanFrame);
  scanFrame = nullptr;
}

}  // namespace sonavire
