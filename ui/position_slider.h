// The position slider: a thin bar, white up to the played position and grey
// beyond, in a window class of its own ("RQWCSLDBAR") with its own window
// procedure and off-screen bitmap. A press of the left button seeks the
// current entry to the clicked point; there is no dragging.
#pragma once

#include <windows.h>

namespace sonavire {

class WindowContext;

inline constexpr wchar_t kSliderClassName[] = L"RQWCSLDBAR";
inline constexpr COLORREF kSliderPlayedColour = RGB(255, 255, 255);
inline constexpr COLORREF kSliderUnplayedColour = RGB(165, 165, 165);

// What the slider needs of its owner, the main window: whether a click may
// seek now (the playlist has a current entry and the effect object is
// running), and the seek itself (the main window's SeekToFraction).
class PositionSliderOwner {
 public:
  virtual bool CanSeekFromSlider() = 0;
  virtual void SeekToFraction(double fraction) = 0;

 protected:
  ~PositionSliderOwner() = default;
};

class PositionSlider {
 public:
  // Creates the brushes, registers the class when needed and creates the
  // visible child window at (x, y) of width x height in parent.
  PositionSlider(PositionSliderOwner* owner, HWND parent, int x, int y, int width, int height);
  // Destroys the window, deletes both brushes and the memory DC with its
  // bitmap. The class stays registered.
  ~PositionSlider();
  PositionSlider(const PositionSlider&) = delete;
  PositionSlider& operator=(const PositionSlider&) = delete;

  // The range is 0 ... maximum (slider width in pixels at creation, the
  // entry's duration in ms while it plays).
  void SetRangeMaximum(int maximum) { rangeMaximum = maximum; }
  int RangeMaximum() const { return rangeMaximum; }
  // Shows value (range units): white up to floor(width x value / maximum).
  void SetPosition(int value);
  // Redraws up to pixel: incremental paints only the columns between the old
  // and the new pixel position; full repaints the whole bar.
  void Paint(int pixel, int incremental);
  // The press of the left button (lParam of WM_LBUTTONDOWN).
  void OnClick(LPARAM lParam);
  int ClientWidth() const;

  HWND window = nullptr;
  HWND parent = nullptr;
  HBRUSH playedBrush = nullptr;
  HBRUSH unplayedBrush = nullptr;
  int rangeMaximum = 0;
  int pixelPosition = 0;
  PositionSliderOwner* owner = nullptr;
  HDC memoryDC = nullptr;
};

LRESULT CALLBACK PositionSliderProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The arithmetic of the bar, shared by the slider and the main window.
// floor(width x value / maximum), 0 when maximum is 0.
int SliderPixelFor(int value, int rangeMaximum, int clientWidth);
// floor(maximum x x / width), 0 when width is 0.
int SliderValueAt(int x, int rangeMaximum, int clientWidth);
// The seek target of SeekToFraction: floor(duration x fraction).
int SeekTargetMs(unsigned entryDurationMs, double fraction);
// floor(P x M / D) in floating point; 0 when D is not positive.
int RefreshValue(int positionMs, int durationMs, int rangeMaximum);

// SeekToFraction of the main window: the transport's seek to
// SeekTargetMs(entry duration, fraction), inside the host lock.
void SeekTransportToFraction(WindowContext& effect, unsigned entryDurationMs, double fraction);
// RefreshPosition of the main window: nothing unless the effect object is
// running and the playlist has a current entry; otherwise moves the bar to
// DisplayPositionMs within MediaDurationMs. A media duration of 0 leaves
// the bar where it is.
void RefreshPosition(WindowContext& effect, PositionSlider* slider, bool hasCurrentEntry);

}  // namespace sonavire
