// Adding files to the playlist and the playlist state record kept in the
// host's saved state. The operations themselves are DialogPAVO's AddFiles,
// SavePlaylist and RestorePlaylist (add_files.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sonavire {

// The warning text of one AddFiles call, in wide characters.
inline constexpr int kWarningTextChars = 78001;
// The longest run of empty saved paths a restore reads on: past it the
// record is taken to have run out (see RestorePlaylist).
inline constexpr int kMaxEmptySavedPaths = 65536;

// Items 1 to 6 of the playlist state record, with their defaults when the
// host has nothing saved.
struct SavedOptions {
  std::int32_t loop = 0;
  std::int32_t singlePlay = 0;
  std::int32_t paused = 0;
  std::int32_t selected = -1;  // index of the selected entry; -1: none
  std::int32_t current = -1;   // index of the current entry; -1: none
  std::int32_t count = 0;      // N, the paths that follow
};

// The paths of an open-dialog style selection: one full path followed by an
// empty string, or the directory, one name per string and an empty string
// (directory + "\" + name, as they are).
void ListSelection(const wchar_t* selection, std::vector<std::wstring>* paths);

}  // namespace sonavire
