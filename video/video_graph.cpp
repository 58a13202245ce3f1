// The video chain: source, splitter, decoder, "Video Sample Grabber" and
// "Null Video Renderer", tried by class identifier in a fixed order.
#include <dshow.h>

#include "engine/graph_helpers.h"
#include "video/video_capture.h"
#include "video/video_filters.h"
#include "video/video_manager.h"

namespace sonavire {

VideoBufferingManager::VideoBufferingManager(VideoContext* owner, HWND notify, int instanceNumber)
    : ManagerOf(kVideoKind, owner, notify, instanceNumber) {}

// Released here because a virtual call made from the base's destructor would no longer reach this
// class's overrides.
VideoBufferingManager::~VideoBufferingManager() { ReleaseGraph(); }

int VideoBufferingManager::BuildGraph(const wchar_t* path) {
  videoPresent = 0;
  outputConnected = 0;
  if (!ready || !path || !PathExists(path)) return 0;
  const ChainBuild build = BuildChain(graph.Get(), path, kVideoChain, &chain, [this] { AddVideoGrabber(); });
  videoPresent = build.streamConnected;
  outputConnected = build.outputConnected;
  int result = 0;
  // The decoded format, whether or not the last connection worked.
  VIDEOINFOHEADER vih;
  if (ReadDecodedFormat(build.grabberOut.Get(), &vih)) {
    frameGeometry = GeometryFromVideoInfo(vih, videoFormat);
    frameHeight = frameGeometry.Height();
    frameWidth = frameGeometry.Width();
    // AvgTimePerFrame counts 100-ns units: 400000 gives 25 frames per second, while 333667 gives
    // about 29.97, which is presented at 25. When it is zero or negative, fileRate keeps its
    // earlier value and presentationRate is derived from that.
    if (vih.AvgTimePerFrame > 0) fileRate = 10000000.0 / static_cast<double>(vih.AvgTimePerFrame);
    presentationRate = fileRate <= 25.0 ? fileRate : 25.0;
    result = 1;
  }
  ReadStreamFourCC(build.stream.Get(), &fourCC);
  return result;
}

HRESULT VideoBufferingManager::AddVideoGrabber() {
  // The fields not set below stay zero, so the request names only a major type and a subtype.
  AM_MEDIA_TYPE mt = {};
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = GrabberSubtypeFor(videoFormat);
  return AddGrabber(kVideoChain.grabberName, mt);
}

GrabberCallback* VideoBufferingManager::MakeCallback() { return VideoCB::Create(this, context); }

void VideoBufferingManager::OnChainRemoved() {
  videoPresent = 0;
  outputConnected = 0;
  // The lock guards scanFrame. Clearing the pointer before the lock is released keeps others from
  // finding a freed node, and a second removal from releasing it again.
  CAutoLock hold(&lock);
  ReleaseFrame(nullptr, scanFrame);
  scanFrame = nullptr;
}

}  // namespace sonavire
