/*
 * Finds the plug-in's render window, raises it, copies its client area from the screen into an
 * Image, and writes an Image to a PNG file or reads one back. The copy takes what the screen shows
 * at that spot, so a caller that wants the window uncovered calls ShowOnTop before CaptureClient.
 * The Image is the one thing that passes from capture to saving; the functions share no state
 * between calls. Capturing, saving and loading report failure by returning false with a reason in
 * error, which stays untouched on success.
 */
#include "qhost/snapshot.h"

#include <wincodec.h>

#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/com_ptr.h"

using sonavire::ComPtr;

namespace qhost {

namespace {

// With "opening the file" and E_FAIL this gives "opening the file failed (0x80004005)". Text
// beyond 95 characters is cut off.
std::string HresultText(const char* what, HRESULT hr) {
  char text[96];
  std::snprintf(text, sizeof text, "%s failed (0x%08lx)", what, static_cast<unsigned long>(hr));
  return text;
}

// COM for the calling thread, balanced only when this call initialised it.
class ComScope {
 public:
  // S_FALSE, meaning COM was already initialised in this mode, also counts as success and needs
  // its own CoUninitialize. If the thread already runs in another threading mode the call fails,
  // nothing is owed, and the COM already there is used.
  ComScope() : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComScope() {
    if (initialised_) CoUninitialize();
  }
  // A copy would call CoUninitialize a second time for one initialisation.
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool initialised_;
};

// Needs COM on the calling thread, so callers declare a ComScope first. Declared before the
// interface pointers, it is also destroyed after them, and COM outlasts the objects they hold.
HRESULT CreateFactory(ComPtr<IWICImagingFactory>* factory) {
  return CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                          factory->PutVoid());
}

// Called for one window at a time; found carries the address of the caller's HWND, which is
// written on a match alone.
BOOL CALLBACK TakeRenderWindow(HWND window, LPARAM found) {
  wchar_t name[64] = {};
  if (GetClassNameW(window, name, std::size(name)) && std::wcscmp(name, kRenderWindowClass) == 0) {
    *reinterpret_cast<HWND*>(found) = window;
    // FALSE ends the enumeration, so the first match is kept.
    return FALSE;
  }
  return TRUE;
}

}  // namespace

HWND FindRenderWindow() {
  // The effect object creates it on the thread that loads it: ours.
  HWND found = nullptr;
  // The return value is no use here, as it is also FALSE when the callback stops early; found
  // tells the result.
  EnumThreadWindows(GetCurrentThreadId(), TakeRenderWindow, reinterpret_cast<LPARAM>(&found));
  if (found) return found;
  // Any thread of this process.
  for (HWND w = FindWindowExW(nullptr, nullptr, kRenderWindowClass, nullptr); w;
       w = FindWindowExW(nullptr, w, kRenderWindowClass, nullptr)) {
    // The search by class covers the whole desktop, and another process may have a window of the
    // same class.
    DWORD process = 0;
    GetWindowThreadProcessId(w, &process);
    if (process == GetCurrentProcessId()) return w;
  }
  return nullptr;
}

void ShowOnTop(HWND window) {
  ShowWindow(window, SW_SHOWNOACTIVATE);
  // The zeros for position and size are ignored because of SWP_NOMOVE and SWP_NOSIZE.
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  // Has a pending repaint handled now instead of when the message loop next gets to it.
  UpdateWindow(window);
}

bool CaptureClient(HWND window, Image* out, std::string* error) {
  RECT client;
  if (!IsWindow(window) || !GetClientRect(window, &client)) {
    *error = "no render window";
    return false;
  }
  POINT origin = {0, 0};
  // The source of the copy is the whole screen, so the client area's corner is needed in screen
  // coordinates.
  ClientToScreen(window, &origin);
  const int w = client.right - client.left, h = client.bottom - client.top;
  if (w <= 0 || h <= 0) {
    *error = "the render window has an empty client area";
    return false;
  }
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;  // rows from the top
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool ok = false;
  if (bitmap && bits) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    // CAPTUREBLT brings in layered windows lying over the area as well.
    ok = BitBlt(memory, 0, 0, w, h, screen, origin.x, origin.y, SRCCOPY | CAPTUREBLT) != 0;
    // GDI may batch its drawing; the flush makes sure the pixels have arrived before bits is read
    // directly.
    GdiFlush();
    // A bitmap can't be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(memory, old);
    if (ok) {
      out->width = w;
      out->height = h;
      // At 32 bits a pixel the rows have no padding, so the bitmap is one run of w * h values. It
      // is copied before DeleteObject frees the memory behind bits.
      out->pixels.assign(static_cast<const std::uint32_t*>(bits), static_cast<const std::uint32_t*>(bits) + size_t(w) * h);
    } else {
      *error = "BitBlt from the screen failed";
    }
  } else {
    *error = "CreateDIBSection failed";
  }
  if (bitmap) DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return ok;
}

bool SavePng(const Image& image, const std::wstring& path, std::string* error) {
  // The pixel count must match the size exactly, since the code below reads width * height pixels
  // without further checks.
  if (image.width <= 0 || image.height <= 0 || image.pixels.size() != size_t(image.width) * image.height) {
    *error = "empty image";
    return false;
  }
  ComScope com;
  ComPtr<IWICImagingFactory> factory;
  HRESULT hr = CreateFactory(&factory);
  if (FAILED(hr)) return *error = HresultText("creating the imaging factory", hr), false;
  ComPtr<IWICStream> stream;
  hr = factory->CreateStream(stream.Put());
  if (SUCCEEDED(hr)) hr = stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE);
  if (FAILED(hr)) return *error = HresultText("opening the file", hr), false;
  ComPtr<IWICBitmapEncoder> encoder;
  hr = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.Put());
  if (SUCCEEDED(hr)) hr = encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache);
  if (FAILED(hr)) return *error = HresultText("creating the PNG encoder", hr), false;
  ComPtr<IWICBitmapFrameEncode> frame;
  ComPtr<IPropertyBag2> options;
  hr = encoder->CreateNewFrame(frame.Put(), options.Put());
  if (SUCCEEDED(hr)) hr = frame->Initialize(options.Get());
  if (SUCCEEDED(hr)) hr = frame->SetSize(image.width, image.height);
  // The screen's pixels have no alpha: the encoder is asked for 32-bit BGR,
  // and whatever format it settles on must be that one for the copy below.
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGR;
  // The encoder writes the format it will really use back into format.
  if (SUCCEEDED(hr)) hr = frame->SetPixelFormat(&format);
  if (FAILED(hr)) return *error = HresultText("setting up the PNG frame", hr), false;
  std::vector<BYTE> rows;
  UINT stride = image.width * 4;
  const BYTE* data = reinterpret_cast<const BYTE*>(image.pixels.data());
  if (IsEqualGUID(format, GUID_WICPixelFormat24bppBGR)) {
    // Rows are rounded up to a multiple of four bytes: a width of 5 needs 15 bytes, and (15 + 3) &
    // ~3 gives 16.
    stride = (image.width * 3 + 3) & ~3u;
    rows.assign(size_t(stride) * image.height, 0);
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) {
        const std::uint32_t p = image.At(x, y);
        BYTE* d = &rows[size_t(y) * stride + size_t(x) * 3];
        d[0] = static_cast<BYTE>(Blue(p));
        d[1] = static_cast<BYTE>(Green(p));
        d[2] = static_cast<BYTE>(Red(p));
      }
    data = rows.data();
  } else if (!IsEqualGUID(format, GUID_WICPixelFormat32bppBGR) && !IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA)) {
    *error = "the PNG encoder offers no 32- or 24-bit BGR format";
    return false;
  } else if (IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA)) {
    // Opaque, whatever the screen left in the fourth byte.
    rows.assign(data, data + size_t(stride) * image.height);
    for (size_t i = 3; i < rows.size(); i += 4) rows[i] = 0xFF;
    data = rows.data();
  }
  hr = frame->WritePixels(image.height, stride, stride * image.height, const_cast<BYTE*>(data));
  // The frame has to be committed before the encoder, whose commit finishes the file.
  if (SUCCEEDED(hr)) hr = frame->Commit();
  if (SUCCEEDED(hr)) hr = encoder->Commit();
  if (FAILED(hr)) return *error = HresultText("writing the PNG", hr), false;
  return true;
}

bool LoadPng(const std::wstring& path, Image* out, std::string* error) {
  ComScope com;
  ComPtr<IWICImagingFactory> factory;
  HRESULT hr = CreateFactory(&factory);
  if (FAILED(hr)) return *error = HresultText("creating the imaging factory", hr), false;
  ComPtr<IWICBitmapDecoder> decoder;
  hr = factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                          decoder.Put());
  if (FAILED(hr)) return *error = HresultText("opening the picture", hr), false;
  ComPtr<IWICBitmapFrameDecode> frame;
  hr = decoder->GetFrame(0, frame.Put());
  if (FAILED(hr)) return *error = HresultText("reading the picture's frame", hr), false;
  ComPtr<IWICFormatConverter> converter;
  hr = factory->CreateFormatConverter(converter.Put());
  // This is Image's byte order, whatever format the file has; the fourth byte holds alpha here.
  if (SUCCEEDED(hr))
    hr = converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                               WICBitmapPaletteTypeCustom);
  UINT w = 0, h = 0;
  if (SUCCEEDED(hr)) hr = converter->GetSize(&w, &h);
  if (FAILED(hr) || w == 0 || h == 0) return *error = HresultText("converting the picture", hr), false;
  out->width = static_cast<int>(w);
  out->height = static_cast<int>(h);
  // CopyPixels writes into memory that must already be there: a 2 by 3 picture takes 6 values, a
  // stride of 8 and 24 bytes. As out is changed before the copy, its content counts only when true
  // is returned.
  out->pixels.assign(size_t(w) * h, 0);
  hr = converter->CopyPixels(nullptr, w * 4, w * h * 4, reinterpret_cast<BYTE*>(out->pixels.data()));
  if (FAILED(hr)) return *error = HresultText("copying the picture's pixels", hr), false;
  return true;
}

}  // namespace qhost
