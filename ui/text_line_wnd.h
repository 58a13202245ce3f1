// A one-line text window on the BaseWnd framework: the time display of the
// main window. The text is drawn centred into the back buffer; a button
// release inside the box posts MSG_TIME_CLICK to the parent.
#pragma once

#include <windows.h>

#include "ui/base_wnd.h"

namespace sonavire {

inline constexpr int kTextLineChars = 1025;  // field size; writes are limited to 1,024 with the terminator

class TextLineWnd : public BaseWnd {
 public:
  // A visible child of parent with a sunken border; shows "00:00:00" in the
  // 14-pixel "Arial" font.
  TextLineWnd(HWND parent, int left, int top, int right, int bottom, COLORREF background);
  // Deletes the font, then the BaseWnd teardown.
  ~TextLineWnd() override;

  // Replaces the font by the 20-pixel "Palatino" display font and redraws.
  void SelectDisplayFont();
  // Clears the text field, writes text (at most 1,023 characters) and redraws.
  void SetText(const wchar_t* newText);
  const wchar_t* Text() const { return text; }

  void OnSize(unsigned width, unsigned height, WPARAM type) override;
  void OnLButtonUp(int x, int y, WPARAM keys) override;
  void Redraw(int repaint) override;

  wchar_t text[kTextLineChars] = {};
  UINT format = DT_CENTER;
  COLORREF textColour = 0;
  HFONT font = nullptr;
  RECT textRect = {};
};

// The fonts of the display, as created by the constructor and SelectDisplayFont.
HFONT CreateTextLineFont();
HFONT CreateDisplayFont();

}  // namespace sonavire
