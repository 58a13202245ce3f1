/*
 * Shows one line of text by drawing it into a back buffer. A change of text, font or size ends in
 * Redraw, which rebuilds the whole picture from the stored text and can then ask the window to
 * repaint. The font stays selected in the back buffer's DC, so replacing or deleting it has to
 * follow a fixed order. Clicks are not handled here but passed to the parent as a message.
 */
#include "ui/text_line_wnd.h"

#include <cwchar>

#include "host/host_interface.h"
#include "host/module.h"

namespace sonavire {

namespace {

// A positive height sets the height of the character cell, not of the letters alone.
HFONT MakeFont(int height, const wchar_t* face) {
  return CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, PROOF_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
}

}  // namespace

HFONT CreateTextLineFont() { return MakeFont(14, L"Arial"); }
HFONT CreateDisplayFont() { return MakeFont(20, L"Palatino"); }

TextLineWnd::TextLineWnd(HWND parentWindow, int left, int top, int right, int bottom, COLORREF background)
    : BaseWnd(background, parentWindow, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, left, top,
              right, bottom, WS_EX_CLIENTEDGE) {
  textColour = RGB(0, 0, 0);
  // Written directly: the first drawing waits until the font is in place.
  std::wmemset(text, 0, kTextLineChars);
  std::wcscpy(text, L"00:00:00");
  format = DT_CENTER;
  font = CreateTextLineFont();
  if (backBufferDC) {
    SelectObject(backBufferDC, font);
    SetTextColor(backBufferDC, textColour);
  }
  if (window) GetClientRect(window, &textRect);
  Redraw(1);
  if (window) ShowWindow(window, SW_SHOW);
}

TextLineWnd::~TextLineWnd() {
  if (font) {
    // A stock font takes the place of the own one, which could not be deleted while selected.
    if (backBufferDC) SelectObject(backBufferDC, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
    font = nullptr;
  }
}

void TextLineWnd::SelectDisplayFont() {
  HFONT old = font;
  font = CreateDisplayFont();
  // The new font goes in before the old one is deleted: a selected font
  // cannot be deleted.
  if (backBufferDC) SelectObject(backBufferDC, font);
  if (old) DeleteObject(old);
  Redraw(1);
}

// The copy stops at 1,023 characters and the field was zeroed before, so the text is always
// terminated. Null leaves the display blank. newText must not point into the text field, as it
// would be cleared before the copy.
void TextLineWnd::SetText(const wchar_t* newText) {
  std::wmemset(text, 0, kTextLineChars);
  if (newText) std::wcsncpy(text, newText, kTextLineChars - 2);
  Redraw(1);
}

void TextLineWnd::Redraw(int repaint) {
  if (!window || !backBufferDC) return;
  RECT client;
  GetClientRect(window, &client);
  FillRect(backBufferDC, &client, backgroundBrush);
  // An empty text leaves just the background, and textRect keeps its former value.
  if (text[0]) {
    textRect = client;
    DrawTextW(backBufferDC, text, static_cast<int>(std::wcslen(text)), &textRect, format);
  }
  // With repaint 0 only the back buffer changes, and the window is not told to repaint.
  if (repaint) {
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
  }
}

void TextLineWnd::OnSize(unsigned width, unsigned height, WPARAM) {
  if (window && backBufferDC) {
    HDC screen = GetDC(window);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, static_cast<int>(width), static_cast<int>(height));
    ReleaseDC(window, screen);
    // Selecting the new bitmap frees the old one for deletion. The new bitmap has no defined
    // content, so it is filled before the text is drawn again.
    HGDIOBJ old = SelectObject(backBufferDC, bitmap);
    if (old && old != bitmap) DeleteObject(old);
    SetBkMode(backBufferDC, TRANSPARENT);
    SelectObject(backBufferDC, backgroundBrush);
    RECT client;
    GetClientRect(window, &client);
    FillRect(backBufferDC, &client, backgroundBrush);
  }
  Redraw(1);
}

void TextLineWnd::OnLButtonUp(int x, int y, WPARAM) {
  if (!window) return;
  RECT client;
  GetClientRect(window, &client);
  const POINT at = {x, y};
  // The right and bottom edges are outside: in a client area 100 wide, x = 99 counts and x = 100
  // does not. The message is posted, so this returns before the parent handles it, and it carries
  // the window handle to identify the sender.
  if (PtInRect(&client, at)) PostMessageW(parent, MSG_TIME_CLICK, 0, reinterpret_cast<LPARAM>(window));
}

}  // namespace sonavire
