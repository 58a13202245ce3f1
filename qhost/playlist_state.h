// What a host does with the plug-in's playlist from outside: the playlist
// state record it keeps in the saved state (and can build for a list of
// files), files dropped onto the playlist control as the shell drops them,
// and the answers to the plug-in's message boxes when nobody is there to
// read them.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qhost {

// The playlist's window class inside the plug-in's main window.
inline constexpr wchar_t kPlaylistWindowClass[] = L"RQWCLIST";

struct PlaylistOptions {
  int loop = 0;
  int singlePlay = 0;
  int paused = 0;
  int selected = 0;  // index of the selected entry; -1: none
  int current = 0;   // index of the current entry; -1: none
};

// The items of the playlist state record for these files, in the order the
// plug-in reads them: loop, single play, paused, selected index, current
// index, N, then N paths of 260 UTF-16 code units, zero-padded.
std::vector<std::vector<std::uint8_t>> PlaylistStateRecord(const std::vector<std::wstring>& paths,
                                                           const PlaylistOptions& options);

// The paths of a saved record (items 7 on), and its options; false when the
// items are not such a record.
bool ReadPlaylistStateRecord(const std::vector<std::vector<std::uint8_t>>& items, std::vector<std::wstring>* paths,
                             PlaylistOptions* options);

// The playlist control of the plug-in's main window, or null.
HWND FindPlaylistWindow(HWND mainWindow);

// Posts WM_DROPFILES to the window as the shell does: a DROPFILES block of
// wide paths and the drop point in the window's client coordinates. The
// receiver releases the block (DragFinish).
bool PostDroppedFiles(HWND window, const std::vector<std::wstring>& paths, POINT clientPoint);

// One message box of this process, as it was shown.
struct MessageBoxSeen {
  std::wstring caption;
  std::wstring text;
};

// The caption and text of a message box window (class "#32770").
MessageBoxSeen ReadMessageBox(HWND box);
// The visible message boxes of this process.
std::vector<HWND> FindMessageBoxes();

// Watches this process for message boxes on another thread and answers each
// with OK, keeping what they said. For runs with nobody at the screen.
class MessageBoxAnswerer {
 public:
  MessageBoxAnswerer();
  ~MessageBoxAnswerer();
  MessageBoxAnswerer(const MessageBoxAnswerer&) = delete;
  MessageBoxAnswerer& operator=(const MessageBoxAnswerer&) = delete;

  std::vector<MessageBoxSeen> Seen();

 private:
  void Run();
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<MessageBoxSeen> seen_;
  std::thread thread_;
};

}  // namespace qhost
