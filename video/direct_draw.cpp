// The DirectDraw objects of one playback: the DirectDraw object, the primary
// surface clipped to the target window, and the off-screen work surface of
// the frame size into which frames are copied before they are blitted.
#include <ddraw.h>

#include "host/plugin.h"
#include "video/frame_copy.h"
#include "video/presentation.h"
#include "video/video_manager.h"

namespace sonavire {

namespace {

using DirectDrawCreateExProc = HRESULT(WINAPI*)(GUID*, void**, REFIID, IUnknown*);

void SetYuvFormat(DDSURFACEDESC2& desc, const char fourCC[4], DWORD bits) {
  desc.dwFlags |= DDSD_PIXELFORMAT;
  desc.ddsCaps.dwCaps |= DDSCAPS_VIDEOMEMORY;
  desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC | DDPF_YUV;
  desc.ddpfPixelFormat.dwFourCC = MAKEFOURCC(fourCC[0], fourCC[1], fourCC[2], fourCC[3]);
  desc.ddpfPixelFormat.dwYUVBitCount = bits;
}

}  // namespace

IDirectDrawSurface7* CreateWorkSurface(PlugIn& p, int width, int height) {
  IDirectDraw7* directDraw = p.directDraw;
  if (!directDraw) return nullptr;
  DDSURFACEDESC2 desc = {};
  static_assert(sizeof(desc) == 124, "the surface description the platform expects");
  static_assert(sizeof(DDPIXELFORMAT) == 32, "the pixel format the platform expects");
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  desc.dwWidth = static_cast<DWORD>(width);
  desc.dwHeight = static_cast<DWORD>(height);
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  const int format = p.videoManager ? p.videoManager->videoFormat : kVideoRgb32;
  switch (format) {
    case kVideoRgb565:
      desc.dwFlags |= DDSD_PIXELFORMAT;
      desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
      desc.ddpfPixelFormat.dwFlags = DDPF_RGB;
      desc.ddpfPixelFormat.dwRGBBitCount = 16;
      desc.ddpfPixelFormat.dwRBitMask = 0xF800;
      desc.ddpfPixelFormat.dwGBitMask = 0x07E0;
      desc.ddpfPixelFormat.dwBBitMask = 0x001F;
      break;
    case kVideoYv12:
      SetYuvFormat(desc, "YV12", 12);
      break;
    case kVideoYuy2:
      SetYuvFormat(desc, "YUY2", 16);
      break;
    default:
      break;  // the display's own format
  }
  IDirectDrawSurface7* surface = nullptr;
  if (directDraw->CreateSurface(&desc, &surface, nullptr) != DD_OK) return nullptr;
  return surface;
}

int SetupDirectDraw(PlugIn& p, int width, int height) {
  if (!p.targetWindow || !IsWindow(p.targetWindow)) p.targetWindow = p.renderWindow;

  if (!p.directDrawKept && p.directDrawCreateEx) {
    auto create = reinterpret_cast<DirectDrawCreateExProc>(p.directDrawCreateEx);
    if (FAILED(create(nullptr, reinterpret_cast<void**>(&p.directDrawKept), IID_IDirectDraw7, nullptr)))
      p.directDrawKept = nullptr;
  }
  IDirectDraw7* directDraw = p.directDrawKept;
  if (!directDraw) return 0;
  directDraw->AddRef();
  p.directDraw = directDraw;
  directDraw->SetCooperativeLevel(p.targetWindow, DDSCL_NORMAL);

  DDSURFACEDESC2 desc = {};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  IDirectDrawSurface7* primary = nullptr;
  if (FAILED(directDraw->CreateSurface(&desc, &primary, nullptr)) || !primary) return 0;
  p.primarySurface = primary;

  p.workSurface = CreateWorkSurface(p, width, height);
  if (!p.workSurface) return 0;

  // A YV12 surface starts as black rather than as whatever memory held.
  if (p.videoManager && p.videoManager->videoFormat == kVideoYv12) {
    IDirectDrawSurface7* work = p.workSurface;
    DDSURFACEDESC2 locked = {};
    locked.dwSize = sizeof(locked);
    if (SUCCEEDED(work->Lock(nullptr, &locked, DDLOCK_WAIT | DDLOCK_SURFACEMEMORYPTR | DDLOCK_WRITEONLY, nullptr))) {
      if (locked.lpSurface)
        ClearYV12(locked.lPitch, static_cast<BYTE*>(locked.lpSurface), static_cast<int>(locked.dwWidth),
                  static_cast<int>(locked.dwHeight));
      work->Unlock(nullptr);
    }
  }

  IDirectDrawClipper* clipper = nullptr;
  if (FAILED(directDraw->CreateClipper(0, &clipper, nullptr)) || !clipper) return 0;
  p.clipper = clipper;
  clipper->SetHWnd(0, p.targetWindow);
  primary->SetClipper(clipper);
  return 1;
}

void ReleaseKeptDirectDraw(PlugIn& p) {
  if (p.directDrawKept) p.directDrawKept->Release();
  p.directDrawKept = nullptr;
}

void ReleaseDirectDraw(PlugIn& p) {
  if (p.clipper) p.clipper->Release();
  p.clipper = nullptr;
  if (p.primarySurface) p.primarySurface->Release();
  p.primarySurface = nullptr;
  if (p.workSurface) p.workSurface->Release();
  p.workSurface = nullptr;
  if (p.directDraw) p.directDraw->Release();
  p.directDraw = nullptr;
}

}  // namespace sonavire
