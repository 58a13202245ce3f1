// Pictures of the plug-in's render window as they show on the screen: finding
// and raising the window, copying its client area off the screen, and PNG
// files through the Windows Imaging Component (written by qhost, read back
// by the tests).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qhost {

// The class of the window the plug-in shows its picture in.
inline constexpr wchar_t kRenderWindowClass[] = L"Sonavire.RenderWindow";

// 32-bit pixels, rows from the top, each pixel's bytes blue, green, red, unused.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  std::uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline int Red(std::uint32_t p) { return (p >> 16) & 0xFF; }
inline int Green(std::uint32_t p) { return (p >> 8) & 0xFF; }
inline int Blue(std::uint32_t p) { return p & 0xFF; }

// The render window of this process (created by the effect object), or null.
HWND FindRenderWindow();
// Shows the window above every other one without taking the focus.
void ShowOnTop(HWND window);

// Copies the window's client area from the screen, with whatever covers it.
bool CaptureClient(HWND window, Image* out, std::string* error);

// PNG files; COM is initialised on the calling thread for the call.
bool SavePng(const Image& image, const std::wstring& path, std::string* error);
bool LoadPng(const std::wstring& path, Image* out, std::string* error);

}  // namespace qhost
