// qhost's host side of the plug-in interface: it loads an effect DLL by path
// and drives it only through its two exports and the operation table, and it
// answers the plug-in's callback services.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "host/host_interface.h"
#include "platform/unique_handle.h"

namespace qhost {

using sonavire::HostChannel;
using sonavire::RQEffect;

struct HostSettings {
  int sampleRate = 44100;
  int blockSize = 512;
  int instanceNumber = 0;
  int scale = 1;  // kServiceScale: 2 means samples scaled by 65536
  bool trace = false;
  std::wstring logFile;  // empty: log lines go to stderr only
};

struct Declaration {
  std::string name;
  int flag, type, size, id;
  bool hasRange;
};

class PluginHost {
 public:
  explicit PluginHost(HostSettings settings);
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // Loads the library and reads GetInfoEffect; false with a message on failure.
  bool Load(const std::wstring& dllPath, std::string* error);
  const std::string& PluginName() const { return pluginName_; }

  // Effect lifetime (call on the user-interface thread).
  bool CreateEffect(HWND parent = nullptr);
  void DestroyEffect();
  RQEffect* Effect() const { return effect_; }
  const sonavire::RQEffectOps& Ops() const { return *effect_->ops; }

  // The host's own start sequence: rate, block size, declarations, Start.
  void Configure();
  void Start();
  void Stop();
  // One block under the host lock, as the processing thread does it.
  int ProcessBlock(HostChannel** channels);

  // Values.
  void SetValue(int id, void* data);
  int GetValue(int id, void* data) { return Ops().GetValue(effect_, id, data); }
  int GetInt(int id, int initial = 0);
  bool GetFlag(int id);

  // Saved state (services 13 and 14), optionally kept in a file.
  void SaveState();
  void RestoreState();
  bool WriteStateFile(const std::wstring& path) const;
  bool ReadStateFile(const std::wstring& path);
  const std::vector<std::vector<std::uint8_t>>& StateItems() const { return state_; }
  // Replaces the saved state, as if the host had stored these items; the next
  // RestoreState hands them out from the first.
  void SetStateItems(std::vector<std::vector<std::uint8_t>> items);

  // What the plug-in told the host.
  const std::vector<Declaration>& Declarations() const { return declarations_; }
  int Notifications() const { return notificationCount_.load(); }
  int NotificationsOf(int id);
  // Takes the ids notified since the last call, in order. With fileNames,
  // also the file path as it read when each file-name change was notified
  // (empty when the plug-in was left without a file): several files can
  // start between two calls, and each keeps its own path.
  std::vector<int> TakeNotifications(std::vector<std::wstring>* fileNames = nullptr);
  int ModalDepth() const { return modalDepth_.load(); }
  const std::vector<std::string> LogLines();

  void SetSampleRate(int rate) { settings_.sampleRate = rate; }
  void SetInstanceNumber(int n) { settings_.instanceNumber = n; }
  const HostSettings& Settings() const { return settings_; }

  void EnterHostLock() { EnterCriticalSection(&hostLock_); }
  void LeaveHostLock() { LeaveCriticalSection(&hostLock_); }

 private:
  static int __stdcall Callback(RQEffect* effect, int code, int a, int b);
  int Service(int code, int a, int b);

  HostSettings settings_;
  // The plug-in's DLL, loaded by Load and freed after its effect object.
  struct ModuleFreer {
    void operator()(HMODULE module) const { FreeLibrary(module); }
  };
  std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleFreer> module_;
  void(__stdcall* getInfo_)(char*, int*, int*) = nullptr;
  RQEffect*(__stdcall* loadEffect_)(sonavire::HostCallback, int, HWND) = nullptr;
  std::string pluginName_;
  RQEffect* effect_ = nullptr;
  CRITICAL_SECTION hostLock_;

  std::mutex mutex_;  // guards the records below
  std::vector<std::vector<std::uint8_t>> state_;
  size_t stateCursor_ = 0;
  std::vector<Declaration> declarations_;
  std::map<int, int> notificationsById_;
  std::vector<int> pendingNotifications_;
  std::vector<std::wstring> pendingFileNames_;
  std::vector<std::string> logLines_;
  sonavire::UniqueHandle logFile_;  // null without a log file
  std::atomic<int> notificationCount_{0};
  std::atomic<int> modalDepth_{0};
};

// What the host's user-interface thread is doing with the plug-in, as a
// short text ("a change of file", "a seek"), or null: the processing thread
// names it beside a block that waited. Set for a scope by Activity.
const char* CurrentActivity();

class Activity {
 public:
  explicit Activity(const char* what);
  ~Activity();
  Activity(const Activity&) = delete;
  Activity& operator=(const Activity&) = delete;

 private:
  const char* previous_;
};

// The activity of a value the host sets.
const char* ActivityOfValue(int id);

std::string Narrow(const std::wstring& w);
std::wstring Widen(const std::string& s);

}  // namespace qhost
