// The DirectDraw objects of one playback: the DirectDraw object, the primary
// surface clipped to the target window, and the off-screen work surface of
// the frame size into which frames are copied before they are blitted.
// Displays without overlay-capable surfaces (a basic display driver, many
// virtual machines, a remote session) get a 32-bit RGB work surface in
// system memory instead, into which frames are converted; and surfaces that
// the display took away (a mode change, the lock screen, a user switch) are
// restored or made again.
#include <ddraw.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "engine/frame_pool.h"
#include "host/host_services.h"
#include "platform/com_ptr.h"
#include "video/frame_copy.h"
#include "video/presentation.h"
#include "video/presentation_context.h"
#include "video/video_manager.h"

namespace sonavire {

namespace {

using DirectDrawCreateExProc = HRESULT(WINAPI*)(GUID*, void**, REFIID, IUnknown*);

// What a work surface is made of: its pixel format (a VideoFormat) and
// whether it is the system-memory stand-in.
struct SurfaceKind {
  int format;
  bool systemMemory;
};

constexpr SurfaceKind kStandIn = {kVideoRgb32, true};

using SurfacePtr = ComPtr<IDirectDrawSurface7>;

// The DirectDraw slots of the effect object hold one reference each. Puts
// `fresh` into the slot and releases what the slot held.
template <class T>
void Install(T*& slot, ComPtr<T> fresh) {
  const ComPtr<T> old = ComPtr<T>::Adopt(slot);
  slot = fresh.Detach();
}

template <class T>
void ReleaseSlot(T*& slot) {
  Install(slot, ComPtr<T>());
}

// A lock of a whole surface's memory, given back when it goes out of scope.
class SurfaceLock {
 public:
  SurfaceLock(IDirectDrawSurface7* surface, DWORD flags) : surface_(surface) {
    desc_.dwSize = sizeof(desc_);
    if (FAILED(surface_->Lock(nullptr, &desc_, flags, nullptr))) surface_ = nullptr;
  }
  ~SurfaceLock() {
    if (surface_) surface_->Unlock(nullptr);
  }
  SurfaceLock(const SurfaceLock&) = delete;
  SurfaceLock& operator=(const SurfaceLock&) = delete;

  explicit operator bool() const { return surface_ != nullptr; }
  const DDSURFACEDESC2& Desc() const { return desc_; }

 private:
  IDirectDrawSurface7* surface_;
  DDSURFACEDESC2 desc_ = {};
};

void SetYuvFormat(DDSURFACEDESC2& desc, const char fourCC[4], DWORD bits) {
  desc.dwFlags |= DDSD_PIXELFORMAT;
  desc.ddsCaps.dwCaps |= DDSCAPS_VIDEOMEMORY;
  desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  desc.ddpfPixelFormat.dwFlags = DDPF_FOURCC | DDPF_YUV;
  desc.ddpfPixelFormat.dwFourCC = MAKEFOURCC(fourCC[0], fourCC[1], fourCC[2], fourCC[3]);
  desc.ddpfPixelFormat.dwYUVBitCount = bits;
}

void SetRgbFormat(DDSURFACEDESC2& desc, DWORD bits, DWORD red, DWORD green, DWORD blue) {
  desc.dwFlags |= DDSD_PIXELFORMAT;
  desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  desc.ddpfPixelFormat.dwFlags = DDPF_RGB;
  desc.ddpfPixelFormat.dwRGBBitCount = bits;
  desc.ddpfPixelFormat.dwRBitMask = red;
  desc.ddpfPixelFormat.dwGBitMask = green;
  desc.ddpfPixelFormat.dwBBitMask = blue;
}

HRESULT CreateSurfaceOfKind(IDirectDraw7* directDraw, int width, int height, SurfaceKind kind, SurfacePtr* out) {
  out->Reset();
  if (!directDraw) return DDERR_NODIRECTDRAWSUPPORT;
  DDSURFACEDESC2 desc = {};
  static_assert(sizeof(desc) == 124, "the surface description the platform expects");
  static_assert(sizeof(DDPIXELFORMAT) == 32, "the pixel format the platform expects");
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  desc.dwWidth = static_cast<DWORD>(width);
  desc.dwHeight = static_cast<DWORD>(height);
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  if (kind.systemMemory) {
    // Whatever the display: 32-bit RGB that the blit only has to stretch.
    desc.ddsCaps.dwCaps |= DDSCAPS_SYSTEMMEMORY;
    SetRgbFormat(desc, 32, 0x00FF0000, 0x0000FF00, 0x000000FF);
  } else {
    switch (kind.format) {
      case kVideoRgb565:
        SetRgbFormat(desc, 16, 0xF800, 0x07E0, 0x001F);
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
  }
  const HRESULT hr = directDraw->CreateSurface(&desc, out->Put(), nullptr);
  if (hr != DD_OK) {
    out->Reset();
    return FAILED(hr) ? hr : E_FAIL;
  }
  return DD_OK;
}

const char* KindName(SurfaceKind kind) {
  if (kind.systemMemory) return "RGB32 in system memory";
  switch (kind.format) {
    case kVideoRgb565:
      return "RGB565";
    case kVideoYv12:
      return "YV12 in video memory";
    case kVideoYuy2:
      return "YUY2 in video memory";
    default:
      return "the display's format";
  }
}

SurfaceKind PreferredKind(PresentationContext& c) {
  return {c.CurrentVideo() ? c.CurrentVideo()->videoFormat : kVideoRgb32, false};
}

SurfaceKind CurrentKind(const PresentationState& s) {
  return s.workSystemMemory ? kStandIn : SurfaceKind{s.workFormat, false};
}

// Fills the whole locked surface with black, in its own format, so that it
// never shows what memory held before the first frame.
void ClearToBlack(IDirectDrawSurface7* surface, SurfaceKind kind) {
  const SurfaceLock lock(surface, DDLOCK_WAIT | DDLOCK_SURFACEMEMORYPTR | DDLOCK_WRITEONLY);
  if (!lock) return;
  const DDSURFACEDESC2& locked = lock.Desc();
  auto* bits = static_cast<BYTE*>(locked.lpSurface);
  const int width = static_cast<int>(locked.dwWidth), height = static_cast<int>(locked.dwHeight);
  if (bits && locked.lPitch > 0) {
    if (!kind.systemMemory && kind.format == kVideoYv12) {
      ClearYV12(locked.lPitch, bits, width, height);
    } else if (kind.systemMemory) {
      for (int y = 0; y < height; ++y) std::memset(bits + static_cast<size_t>(y) * locked.lPitch, 0, 4u * width);
    }
  }
}

HRESULT CreatePrimary(IDirectDraw7* directDraw, SurfacePtr* out) {
  out->Reset();
  DDSURFACEDESC2 desc = {};
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  const HRESULT hr = directDraw->CreateSurface(&desc, out->Put(), nullptr);
  if (FAILED(hr) || !*out) {
    out->Reset();
    return FAILED(hr) ? hr : E_FAIL;
  }
  return DD_OK;
}

// The host's log learns what the current file's picture is drawn with:
// "Video surface for NAME: ...". The same line for the same file (a file
// opened again, as the playlist does at start) is not repeated.
void LogSurface(PresentationContext& c, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogSurface(PresentationContext& c, const char* format, ...) {
  PresentationState& s = c.Presentation();
  const wchar_t* name = c.FileName();
  for (const wchar_t* at = name; *at; ++at)
    if (*at == L'\\' || *at == L'/') name = at + 1;
  char narrow[96] = {};
  if (!WideCharToMultiByte(CP_ACP, 0, name, -1, narrow, sizeof narrow, nullptr, nullptr))
    narrow[sizeof narrow - 1] = 0;
  char what[160] = {};
  va_list args;
  va_start(args, format);
  std::vsnprintf(what, sizeof what, format, args);
  va_end(args);
  char line[sizeof s.lastSurfaceLine] = {};
  std::snprintf(line, sizeof line, "Video surface for %s: %s", narrow, what);
  if (std::strcmp(line, s.lastSurfaceLine) == 0) return;
  std::memcpy(s.lastSurfaceLine, line, sizeof line);
  LogLine(c.Host(), "%s", line);
}

// Gives up the picture for this playback: the sound plays on without it.
int NoPicture(PresentationContext& c, const char* what, HRESULT why) {
  ReleaseDirectDraw(c);
  LogSurface(c, "none, the sound plays without a picture (%s: error 0x%08lX).", what, static_cast<unsigned long>(why));
  return 0;
}

// Brings one lost surface back: Restore() keeps it, and where the display
// changed too much for that (a new mode answers DDERR_WRONGMODE) a new one
// takes its place. False while neither works (another desktop still owns
// the display): the caller tries again later.
template <class Recreate>
bool Recover(IDirectDrawSurface7*& surface, Recreate recreate) {
  if (!surface) return true;
  if (surface->IsLost() != DDERR_SURFACELOST) return true;
  if (SUCCEEDED(surface->Restore())) return true;
  SurfacePtr fresh;
  if (FAILED(recreate(&fresh)) || !fresh) return false;
  Install(surface, std::move(fresh));
  return true;
}

// The frame on screen is copied into the work surface again at the next
// tick, and blitted into every window.
void RedrawCurrentFrame(PresentationContext& c) {
  PresentationState& s = c.Presentation();
  if (VideoBufferingManager* video = c.CurrentVideo()) {
    VideoEffectLock hold(c);
    video->lastDrawnFrame = nullptr;
  }
  s.pictureOwed |= kAllPictureWindows;
}

}  // namespace

IDirectDrawSurface7* CreateWorkSurface(PresentationContext& c, int width, int height) {
  PresentationState& s = c.Presentation();
  SurfacePtr surface;
  CreateSurfaceOfKind(s.directDraw, width, height, PreferredKind(c), &surface);
  return surface.Detach();
}

int SetupDirectDraw(PresentationContext& c, int width, int height) {
  PresentationState& s = c.Presentation();
  if (!s.targetWindow || !IsWindow(s.targetWindow)) s.targetWindow = c.RenderWindow();
  s.workFormat = -1;
  s.workSystemMemory = 0;
  s.surfacesLost = 0;
  s.workStale = 0;
  s.pictureOwed = 0;

  HRESULT hr = DDERR_NODIRECTDRAWSUPPORT;
  if (!s.directDrawKept && s.directDrawCreateEx) {
    auto create = reinterpret_cast<DirectDrawCreateExProc>(s.directDrawCreateEx);
    void* made = nullptr;
    hr = create(nullptr, &made, IID_IDirectDraw7, nullptr);
    // What a failed call leaves in its out value is no reference.
    if (SUCCEEDED(hr)) s.directDrawKept = static_cast<IDirectDraw7*>(made);
  }
  // The playback's own reference to the kept object.
  const auto directDraw = ComPtr<IDirectDraw7>::Share(s.directDrawKept);
  if (!directDraw) return NoPicture(c, "DirectDraw", hr);
  directDraw->SetCooperativeLevel(s.targetWindow, DDSCL_NORMAL);

  // The objects are the effect object's once all of them are made; a failure
  // on the way releases those made so far.
  SurfacePtr primary;
  hr = CreatePrimary(directDraw.Get(), &primary);
  if (FAILED(hr)) return NoPicture(c, "primary surface", hr);

  // The frame's own format first; where the display cannot make or hold it,
  // the stand-in that every display can blit.
  SurfaceKind kind = PreferredKind(c);
  SurfacePtr work;
  const HRESULT preferred = CreateSurfaceOfKind(directDraw.Get(), width, height, kind, &work);
  HRESULT standIn = DD_OK;
  if (FAILED(preferred)) {
    kind = kStandIn;
    standIn = CreateSurfaceOfKind(directDraw.Get(), width, height, kind, &work);
    if (FAILED(standIn)) return NoPicture(c, "work surface", standIn);
  }
  ClearToBlack(work.Get(), kind);

  ComPtr<IDirectDrawClipper> clipper;
  hr = directDraw->CreateClipper(0, clipper.Put(), nullptr);
  if (FAILED(hr) || !clipper) return NoPicture(c, "clipper", FAILED(hr) ? hr : E_FAIL);
  clipper->SetHWnd(0, s.targetWindow);
  primary->SetClipper(clipper.Get());

  Install(s.directDraw, directDraw);
  Install(s.primarySurface, std::move(primary));
  Install(s.workSurface, std::move(work));
  Install(s.clipper, std::move(clipper));
  s.workFormat = kind.format;
  s.workSystemMemory = kind.systemMemory ? 1 : 0;
  if (FAILED(preferred)) {
    LogSurface(c, "%s, %dx%d (%s: error 0x%08lX).", KindName(kind), width, height, KindName(PreferredKind(c)),
               static_cast<unsigned long>(preferred));
  } else {
    LogSurface(c, "%s, %dx%d.", KindName(kind), width, height);
  }
  return 1;
}

int UseStandInSurface(PresentationContext& c, HRESULT why) {
  PresentationState& s = c.Presentation();
  if (s.workSystemMemory || !s.directDraw || !s.workSurface) return 0;
  const SurfaceKind was = CurrentKind(s);
  const int width = c.CurrentVideo() ? c.CurrentVideo()->frameWidth : 0;
  const int height = c.CurrentVideo() ? c.CurrentVideo()->frameHeight : 0;
  SurfacePtr standIn;
  const HRESULT hr = CreateSurfaceOfKind(s.directDraw, width, height, kStandIn, &standIn);
  if (FAILED(hr)) {
    LogSurface(c, "%s cannot be drawn (error 0x%08lX), nor made as %s (error 0x%08lX).", KindName(was),
               static_cast<unsigned long>(why), KindName(kStandIn), static_cast<unsigned long>(hr));
    return 0;
  }
  ClearToBlack(standIn.Get(), kStandIn);
  Install(s.workSurface, std::move(standIn));
  s.workFormat = kStandIn.format;
  s.workSystemMemory = 1;
  LogSurface(c, "%s, %dx%d (%s cannot be drawn: error 0x%08lX).", KindName(kStandIn), width, height, KindName(was),
             static_cast<unsigned long>(why));
  RedrawCurrentFrame(c);
  return 1;
}

int RestoreLostSurfaces(PresentationContext& c) {
  PresentationState& s = c.Presentation();
  IDirectDraw7* directDraw = s.directDraw;
  if (!directDraw) return 0;
  const bool primary = Recover(s.primarySurface, [&](SurfacePtr* fresh) {
    const HRESULT hr = CreatePrimary(directDraw, fresh);
    if (SUCCEEDED(hr) && s.clipper) (*fresh)->SetClipper(s.clipper);
    return hr;
  });
  // The work surface is of the frame's size.
  const int width = c.CurrentVideo() ? c.CurrentVideo()->frameWidth : 0;
  const int height = c.CurrentVideo() ? c.CurrentVideo()->frameHeight : 0;
  const SurfaceKind kind = CurrentKind(s);
  const bool work = Recover(s.workSurface, [&](SurfacePtr* fresh) {
    const HRESULT hr = CreateSurfaceOfKind(directDraw, width, height, kind, fresh);
    if (SUCCEEDED(hr)) ClearToBlack(fresh->Get(), kind);
    return hr;
  });
  if (!primary || !work) return 0;
  s.surfacesLost = 0;
  RedrawCurrentFrame(c);
  return 1;
}

void ReleaseKeptDirectDraw(PresentationState& s) { ReleaseSlot(s.directDrawKept); }

void ReleaseFramePool(PresentationContext& c) {
  PresentationState& s = c.Presentation();
  FramePool* pool = c.TakePool();
  VideoBufferingManager* video = c.CurrentVideo();
  const bool kept = s.presentationLeft || (video && video->retired);
  if (!kept) delete pool;
}

void ReleaseDirectDraw(PresentationContext& c) {
  PresentationState& s = c.Presentation();
  if (s.presentationLeft) {
    // Kept for the thread: its references are never given back.
    s.clipper = nullptr;
    s.primarySurface = nullptr;
    s.workSurface = nullptr;
    s.directDraw = nullptr;
    s.workFormat = -1;
    s.workSystemMemory = 0;
    return;
  }
  // The clipper and the surfaces before the object that made them.
  ReleaseSlot(s.clipper);
  ReleaseSlot(s.primarySurface);
  ReleaseSlot(s.workSurface);
  ReleaseSlot(s.directDraw);
  s.workFormat = -1;
  s.workSystemMemory = 0;
}

}  // namespace sonavire
