// Identifiers of the module's resources, shared by the resource script and
// the code that loads them.
#pragma once

#define IDB_PLAY_MARK 103   // 16 x 16 play triangle: the playlist's mark of a playing entry
#define IDC_SONAVIRE 104    // the plug-in's cursor group
#define IDI_SONAVIRE 105    // the plug-in's icon group, also the main window class's icon
#define IDB_PAUSE_MARK 1015 // 16 x 16 pause sign: the mark of the current entry while paused
