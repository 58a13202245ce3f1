// What a host sees of the plug-in, and all that qhost and the tests need to
// drive it from outside: the base record and its operation table, the
// records passed across, the callback's service codes, the value ids with
// their declared types and sizes, the messages the plug-in posts to its own
// main window (they pass through the host's message loop), and the sizes of
// the fixed text fields. The effect object's insides are in app/plugin.h.
#pragma once

#include <windows.h>

#include <cstdint>

#include "host/records.h"
#include "host/rq_effect.h"

namespace sonavire {

// A file path field: 260 wide characters, the terminator included.
inline constexpr int kPathChars = 260;
// One path of the playlist state record in the host's saved state: a path
// field's UTF-16 code units, zero-padded.
inline constexpr int kSavedPathBytes = kPathChars * 2;
static_assert(kSavedPathBytes == 520);
// The name GetInfoEffect and GetName write: at most 12 bytes, zero-padded.
inline constexpr int kEffectNameBytes = 12;
// A line for the host's output log (kServiceLog), terminator included, is
// shorter than this.
inline constexpr int kLogLineBytes = 280;

// The codes of the host's callback.
enum HostService : int {
  kServiceDefault2 = 2,
  kServiceDefault3 = 3,
  kServiceSampleRate = 11,
  kServiceSaveItem = 13,
  kServiceLoadItem = 14,
  kServiceInstance = 15,
  kServiceLog = 16,
  kServiceScale = 17,
  kServiceDeclare = 27,
  kServiceChanged = 29,
  kServiceModal = 128,
  // What the base's operations 6 and 7 return.
  kServiceOperation6Result = 129,
  kServiceOperation7Result = 130,
  kServiceLock = 131,
  kServiceUnlock = 132,
};

// Application messages posted to the main window.
inline constexpr UINT MSG_PLAY_NEXT = 0x8064;
inline constexpr UINT MSG_TIME_CLICK = 0x8040;

// The picture outputs a host can name besides the target window.
inline constexpr int kExtraWindows = 15;

// Value ids shared by SetValue, GetValue, the declarations and kServiceChanged.
enum ValueId : int {
  kValueFileName = 3,
  kValueFilePath = 4,
  kValueTargetWindow = 8,
  kValueCodecsFound = 10,
  kValueFinished = 25,
  kValuePause = 30,
  kValuePosition = 124,
  kValueDuration = 125,
  kValueAudioPresent = 254,
  kValueVideoPresent = 255,
  kValueOpened = 256,
  kValueVideoPositionMs = -1023,
  kValueAudioPositionMs = -1024,
  kValueVideoFormat = -1025,
  kValueScan = -1026,
  kValueTimeCritical = -1027,
  kValueDrawIntoTarget = -1920,
  // Extra window k (0 to kExtraWindows - 1) is id base - k, its enable
  // base - k in the second range.
  kValueExtraWindowBase = -2048,
  kValueExtraEnableBase = -3048,
  kValuePerformance = -4096,
  kValueOpenForInfo = -65537,
  kValueProbe = -65538,
};

// GetValue(kValuePosition) with this in the int on entry reads the position
// the user sees (the target of a seek under way); any other value reads the
// position itself.
inline constexpr int kAskDisplayPosition = -999;

// The types a value declaration gives.
enum ValueType : std::int32_t {
  kValueTypeInteger = 4,
  kValueTypeText = 8,
  kValueTypeBoolean = 9,
};

// The sizes the declarations give the two text values, in bytes.
inline constexpr int kCodecsFoundBytes = 128;
inline constexpr int kFileNameValueBytes = 262;

}  // namespace sonavire
