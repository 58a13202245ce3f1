// The host's numbered values and commands, their declarations, and the
// channel descriptions.
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "app/effect_lock.h"
#include "app/plugin.h"
#include "app/render_window.h"
#include "catalogue/media_probe.h"
#include "engine/audio/audio_manager.h"
#include "host/host_services.h"
#include "video/video_manager.h"

namespace sonavire {

namespace {

void Declare(PlugIn& p, const char* name, std::uint8_t flag, int type, int size, int id, ValueRange* range) {
  ValueDeclaration d;
  std::memset(&d, 0, sizeof d);
  std::strncpy(d.name, name, sizeof d.name - 1);
  d.flag = flag;
  d.type = type;
  d.size = size;
  d.id = id;
  d.range = range;
  CallHost(&p, kServiceDeclare, 0, reinterpret_cast<int>(&d));
}

int ReadInt(const void* data) {
  int v;
  std::memcpy(&v, data, sizeof v);
  return v;
}
void WriteInt(void* data, int v) { std::memcpy(data, &v, sizeof v); }
// The one-byte flags (pause, finished): any non-zero byte is on.
int ReadFlag(const void* data) { return *static_cast<const std::uint8_t*>(data) != 0; }

// The extra window (0 to 14) that an id of the range counting down from base
// names, or -1 for an id outside it.
int ExtraIndex(int id, int base) { return id <= base && id > base - kExtraWindows ? base - id : -1; }

// Direction 1 scans forward, -1 backward, 0 ends scanning; only while
// running, and the render window's scan step follows.
void SetScan(PlugIn& p, int direction) {
  if (!p.running || direction < -1 || direction > 1) return;
  const bool ending = p.scanDirection != 0 && direction == 0;
  p.scanDirection = direction;
  p.scanReference[0] = p.scanReference[1] = -1.0;
  if (p.renderWindow) {
    if (direction) SetTimer(p.renderWindow, kScanStepTimer, kScanFirstStepMs, nullptr);
    else KillTimer(p.renderWindow, kScanStepTimer);
  }
  // The capture dropped what the graph decoded while scanning: the sound goes
  // on from where it stands, from a fresh prebuffer and rising, instead of
  // stepping in after the hole.
  if (ending) SeekMs(p, AudioPositionMs(p));
  NotifyHost(&p, kValueScan);
}

bool IsFileNotLoaded(const wchar_t* name) { return std::wcscmp(name, L"file not loaded") == 0; }

}  // namespace

void DeclareValues(PlugIn& p) {
  Declare(p, "Codecs Found", 0, kValueTypeText, kCodecsFoundBytes, kValueCodecsFound, nullptr);
  NotifyHost(&p, kValueCodecsFound);
  Declare(p, "Pause", 1, kValueTypeBoolean, sizeof(std::uint8_t), kValuePause, nullptr);
  // The host may keep the range pointer; keep the record alive with the module.
  static ValueRange range;
  std::memset(&range, 0, sizeof range);
  range.one = 1;
  range.size = sizeof(ValueRange);
  range.flag = 1;
  range.maximum = 2147483647.0;
  range.minimum = 0.0;
  Declare(p, "Position [msecs]", 1, kValueTypeInteger, sizeof(std::int32_t), kValuePosition, &range);
  Declare(p, "Duration [msecs]", 0, kValueTypeInteger, sizeof(std::int32_t), kValueDuration, nullptr);
  Declare(p, "file name", 0, kValueTypeText, kFileNameValueBytes, kValueFileName, nullptr);
}

// The descriptor types GetChannelInfo gives: the two sound channels, which
// carry the host's sample rate, and the further channels of kind 1.
constexpr int kChannelTypeSound = 2;
constexpr int kChannelTypeFurther = 260;

int GetChannelInfo(PlugIn& p, int index, int kind, void* descriptor) {
  if (kind != 0 && kind != 1) return -1;
  auto* d = static_cast<ChannelDescriptor*>(descriptor);
  if (!d) return kind == 1 ? 1 : 0;
  d->zeroByte = 0;
  if (kind == 1 && index >= 2) {
    d->type = kChannelTypeFurther;
    d->value1 = d->value2 = 1;
    return 1;
  }
  d->type = kChannelTypeSound;
  d->value1 = CallHost(&p, kServiceSampleRate, 0, 1);
  d->value2 = CallHost(&p, kServiceSampleRate, 0, 1);
  return kind == 1 ? 1 : 0;
}

void SetValue(PlugIn& p, int id, void* data) {
  if (!data) return;
  switch (id) {
    case kValueFileName:
      SetFileAndPlay(p, static_cast<const wchar_t*>(data));
      return;
    case kValueFilePath:
      PlayFile(p, static_cast<const wchar_t*>(data));
      return;
    case kValueTargetWindow:
      // The picture's window stays while DirectDraw draws into it.
      if (!p.presentation.directDraw) {
        p.presentation.targetWindow = reinterpret_cast<HWND>(ReadInt(data));
        NotifyHost(&p, kValueTargetWindow);
      }
      return;
    case kValueFinished:
      p.finished = ReadFlag(data);
      NotifyHost(&p, kValueFinished);
      return;
    case kValuePause:
      ApplyPause(p, ReadFlag(data));
      return;
    case kValuePosition:
      SeekMs(p, ReadInt(data));
      return;
    case kValueVideoFormat:
      if (!p.running) {
        if (p.videoManager) p.videoManager->videoFormat = ReadInt(data);
        NotifyHost(&p, kValueVideoFormat);
      }
      return;
    case kValueScan:
      SetScan(p, ReadInt(data));
      return;
    case kValueTimeCritical:
      if (!p.running) {
        p.timeCritical = ReadInt(data);
        NotifyHost(&p, kValueTimeCritical);
      }
      return;
    case kValueDrawIntoTarget: {
      EffectLock hold(p);
      p.presentation.drawIntoTarget = ReadInt(data);
      return;
    }
    case kValueOpenForInfo:
      OpenForInformation(p, static_cast<const char*>(data));
      return;
    case kValueProbe:
      ProbeMediaInto(&p.mediaInfo, static_cast<const wchar_t*>(data), p.sampleRate);
      return;
    default:
      break;
  }
  if (const int k = ExtraIndex(id, kValueExtraWindowBase); k >= 0) {
    // A window newly named starts disabled.
    EffectLock hold(p);
    p.presentation.extraWindow[k] = reinterpret_cast<HWND>(ReadInt(data));
    p.presentation.extraEnable[k] = 0;
    return;
  }
  if (const int k = ExtraIndex(id, kValueExtraEnableBase); k >= 0) {
    EffectLock hold(p);
    p.presentation.extraEnable[k] = ReadInt(data);
  }
}

int GetValue(PlugIn& p, int id, void* data) {
  switch (id) {
    case kValueFileName:
      if (data && !IsFileNotLoaded(p.fileName)) {
        char* out = static_cast<char*>(data);
        int i = 0;
        // The C locale's conversion: a character beyond one byte has no
        // narrow form and reads as '?' instead of as an unrelated letter.
        for (; i < kPathChars - 1 && p.fileName[i]; ++i)
          out[i] = p.fileName[i] <= 0xFF ? static_cast<char>(p.fileName[i]) : '?';
        out[i] = 0;
      }
      return 1;
    case kValueFilePath:
      if (data && !IsFileNotLoaded(p.fileName)) std::wcsncpy(static_cast<wchar_t*>(data), p.fileName, kPathChars);
      return 1;
    case kValueTargetWindow:
      if (data) WriteInt(data, reinterpret_cast<int>(p.presentation.targetWindow.load()));
      return 1;
    case kValueCodecsFound:
      if (data) std::snprintf(static_cast<char*>(data), kCodecsFoundBytes, "%.2f %%", g_codecCensus * 100.0);
      return 1;
    case kValueFinished:
      if (p.audioManager) p.finished = p.audioManager->endOfStream;
      if (data) *static_cast<std::uint8_t*>(data) = p.audioManager ? static_cast<std::uint8_t>(p.finished) : 1;
      return 1;
    case kValuePause:
      if (p.audioManager) p.paused = p.audioManager->paused;
      if (data) *static_cast<std::uint8_t*>(data) = static_cast<std::uint8_t>(p.paused);
      return 1;
    case kValuePosition:
      if (data) WriteInt(data, ReadInt(data) == kAskDisplayPosition ? DisplayPositionMs(p) : AudioPositionMs(p));
      return 1;
    case kValueDuration:
      if (data) WriteInt(data, MediaDurationMs(p));
      return 1;
    case kValueAudioPresent:
      if (data) WriteInt(data, p.audioManager ? p.audioManager->audioPresent : 0);
      return kValueAudioPresent;
    case kValueVideoPresent:
      if (data) WriteInt(data, p.videoManager ? p.videoManager->videoPresent : 0);
      return kValueVideoPresent;
    case kValueOpened:
      if (data) WriteInt(data, p.opened);
      return 1;
    case kValueVideoPositionMs:
      if (data && p.videoManager) WriteInt(data, p.videoManager->GetPositionMs());
      return 1;
    case kValueAudioPositionMs:
      if (data && p.audioManager) WriteInt(data, p.audioManager->GetPositionMs());
      return 1;
    case kValueVideoFormat:
      if (data) WriteInt(data, p.videoManager ? p.videoManager->videoFormat : 1);
      return 1;
    case kValueScan:
      if (data) WriteInt(data, p.scanDirection);
      return 1;
    case kValueTimeCritical:
      if (data) WriteInt(data, p.timeCritical);
      return 1;
    case kValueDrawIntoTarget: {
      EffectLock hold(p);
      if (data) WriteInt(data, p.presentation.drawIntoTarget);
      return kValueDrawIntoTarget;
    }
    case kValuePerformance:
      if (data) {
        constexpr int kRecordBytes = sizeof(PerformanceRecord);
        const int want = ReadInt(data);
        const int n = want < 0 ? 0 : (want > kRecordBytes ? kRecordBytes : want);
        std::memcpy(data, &p.lastPerformance, n);
      }
      return 1;
    default:
      break;
  }
  if (const int k = ExtraIndex(id, kValueExtraWindowBase); k >= 0) {
    EffectLock hold(p);
    if (data) WriteInt(data, reinterpret_cast<int>(p.presentation.extraWindow[k].load()));
    return id;
  }
  if (const int k = ExtraIndex(id, kValueExtraEnableBase); k >= 0) {
    EffectLock hold(p);
    if (data) WriteInt(data, p.presentation.extraEnable[k]);
    return id;
  }
  // Other ids above the enables' range read back as themselves; those below it as 0.
  return id > kValueExtraEnableBase ? id : 0;
}

}  // namespace sonavire
