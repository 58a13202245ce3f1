/*
 * Loads an effect library, creates one effect object and drives it, while answering the requests
 * the plug-in makes of its host. Calls go out through the effect's operations and come back
 * through the static Callback, which looks up the owning host and passes them to Service. Load
 * must come before CreateEffect, and that before any call that uses effect_. What the callbacks
 * deliver (state items, declarations, notifications, log lines) is gathered under mutex_, which
 * must not be held while calling the plug-in. Process runs under a separate host lock.
 */
#include "qhost/plugin_host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qhost {

namespace {

// Effect objects and the host that owns each; the callback finds its host here.
std::mutex g_registryMutex;
// An entry is added once LoadEffect has returned and removed after Destroy has, so callbacks made
// during Destroy still find their host.
std::map<RQEffect*, PluginHost*> g_registry;
// The host whose LoadEffect is under way: the plug-in calls back before its
// object has been handed to us.
thread_local PluginHost* t_loadingHost = nullptr;

// An unregistered effect falls back to the host loading on this thread. Outside CreateEffect that
// is null, and Callback then answers 0.
PluginHost* FindHost(RQEffect* effect) {
  std::lock_guard<std::mutex> hold(g_registryMutex);
  auto it = g_registry.find(effect);
  return it != g_registry.end() ? it->second : t_loadingHost;
}

}  // namespace

// The length -1 makes the count include the terminator: "abc" gives n = 4 and a string of 3. The
// second call writes its zero onto the string's own terminator. A failed conversion gives an empty
// string.
std::string Narrow(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, &s[0], n, nullptr, nullptr);
  return s;
}

// Counts as Narrow does, but in UTF-16 units.
std::wstring Widen(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
  std::wstring w(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, &w[0], n);
  return w;
}

PluginHost::PluginHost(HostSettings settings) : settings_(std::move(settings)) {
  InitializeCriticalSection(&hostLock_);
  if (!settings_.logFile.empty()) {
    // CREATE_ALWAYS empties an earlier log, and FILE_SHARE_READ lets others read it during the
    // run.
    HANDLE file = CreateFileW(settings_.logFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileW reports failure with this value, not null. logFile_ then stays empty and log
    // lines still go to stderr and logLines_.
    if (file != INVALID_HANDLE_VALUE) logFile_.reset(file);
  }
}

PluginHost::~PluginHost() {
  // The effect goes first: its code lies in the module, and while being destroyed it may still log
  // or ask for the host lock.
  DestroyEffect();
  module_.reset();
  logFile_.reset();
  DeleteCriticalSection(&hostLock_);
}

bool PluginHost::Load(const std::wstring& dllPath, std::string* error) {
  module_.reset(LoadLibraryW(dllPath.c_str()));
  if (!module_) {
    *error = "cannot load " + Narrow(dllPath) + " (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  getInfo_ = reinterpret_cast<decltype(getInfo_)>(GetProcAddress(module_.get(), "GetInfoEffect"));
  loadEffect_ = reinterpret_cast<decltype(loadEffect_)>(GetProcAddress(module_.get(), "LoadEffect"));
  if (!getInfo_ || !loadEffect_) {
    *error = Narrow(dllPath) + " does not export GetInfoEffect and LoadEffect";
    return false;
  }
  // The spare byte keeps the name terminated even if the plug-in fills the whole field. Of what
  // GetInfoEffect returns, only the name is kept.
  char name[sonavire::kEffectNameBytes + 1] = {};
  int number = 0;
  int info[8] = {};
  getInfo_(name, &number, info);
  pluginName_ = name;
  return true;
}

bool PluginHost::CreateEffect(HWND parent) {
  // One host owns at most one effect at a time; a second call fails until DestroyEffect has run.
  if (!loadEffect_ || effect_) return false;
  // Covers the callbacks made inside LoadEffect, when the registry has no entry yet. It is cleared
  // straight afterwards, before the result is checked, so a failed load leaves nothing behind.
  t_loadingHost = this;
  RQEffect* effect = loadEffect_(&PluginHost::Callback, 0, parent);
  t_loadingHost = nullptr;
  if (!effect) return false;
  {
    std::lock_guard<std::mutex> hold(g_registryMutex);
    g_registry[effect] = this;
  }
  effect_ = effect;
  return true;
}

void PluginHost::DestroyEffect() {
  if (!effect_) return;
  RQEffect* effect = effect_;
  // The registry lock is not held here: a callback from Destroy takes it in FindHost, and locking
  // a std::mutex twice on one thread can deadlock. Afterwards the pointer serves only as a map
  // key.
  effect->ops->Destroy(effect, sonavire::kDestroyFreesMemory);
  std::lock_guard<std::mutex> hold(g_registryMutex);
  g_registry.erase(effect);
  effect_ = nullptr;
}

void PluginHost::Configure() {
  Ops().SetSampleRate(effect_, settings_.sampleRate, 1);
  Ops().SetBlockSize(effect_, settings_.blockSize, 1);
  // Service appends the declarations it receives without clearing old ones, so configuring again
  // can add duplicates.
  Ops().DeclareValues(effect_);
}

namespace {
// One slot for the whole process, not one per host or thread.
std::atomic<const char*> g_activity{nullptr};
}  // namespace

// Null when no Activity is alive.
const char* CurrentActivity() { return g_activity.load(); }

// Activities must nest. With a seek inside the start, the slot goes from "the start" to "a seek",
// then back to "the start", and at last to null. Only the pointer is kept, so the text must
// outlive the object.
Activity::Activity(const char* what) : previous_(g_activity.exchange(what)) {}
Activity::~Activity() { g_activity = previous_; }

// Returns literals, as Activity needs text that stays valid.
const char* ActivityOfValue(int id) {
  switch (id) {
    case sonavire::kValueFileName:
    case sonavire::kValueFilePath:
      return "a change of file";
    case sonavire::kValuePosition:
      return "a seek";
    case sonavire::kValueScan:
      return "a scan";
    case sonavire::kValuePause:
      return "a pause";
    case sonavire::kValueOpenForInfo:
      return "an open for information";
    default:
      return "a value set";
  }
}

void PluginHost::Start() {
  Activity doing("the start");
  Ops().Start(effect_);
}

void PluginHost::Stop() {
  Activity doing("the stop");
  Ops().Stop(effect_);
}

void PluginHost::SetValue(int id, void* data) {
  Activity doing(ActivityOfValue(id));
  Ops().SetValue(effect_, id, data, 0);
}

int PluginHost::ProcessBlock(HostChannel** channels) {
  // This is the lock kServiceLock takes, so a plug-in thread that holds it delays the block, and
  // one that asks for it waits for Process to return.
  EnterHostLock();
  int r = Ops().Process(effect_, 0, channels, 0);
  LeaveHostLock();
  return r;
}

int PluginHost::GetInt(int id, int initial) {
  // The initial value is what comes back if the plug-in writes nothing.
  int v = initial;
  GetValue(id, &v);
  return v;
}

bool PluginHost::GetFlag(int id) {
  // Four bytes leave room for a plug-in that writes an int where a single byte would do; the first
  // one decides.
  std::uint8_t b[4] = {};
  GetValue(id, b);
  return b[0] != 0;
}

void PluginHost::SaveState() {
  {
    // Emptied first because kServiceSaveItem appends. The inner scope releases mutex_ before the
    // plug-in is called, since the callback takes it again.
    std::lock_guard<std::mutex> hold(mutex_);
    state_.clear();
  }
  Ops().SaveState(effect_);
}

void PluginHost::RestoreState() {
  {
    // Only the cursor is rewound; the items stay, so the same state can be restored repeatedly.
    std::lock_guard<std::mutex> hold(mutex_);
    stateCursor_ = 0;
  }
  Ops().RestoreState(effect_);
}

void PluginHost::SetStateItems(std::vector<std::vector<std::uint8_t>> items) {
  std::lock_guard<std::mutex> hold(mutex_);
  state_ = std::move(items);
  stateCursor_ = 0;
}

// State file: "QSTATE1\n", then per item a 32-bit little-endian length and the bytes.
bool PluginHost::WriteStateFile(const std::wstring& path) const {
  FILE* f = _wfopen(path.c_str(), L"wb");
  if (!f) return false;
  // Six 4-byte items make a file of 8 + 6 * (4 + 4) = 56 bytes.
  std::fwrite("QSTATE1\n", 1, 8, f);
  for (const auto& item : state_) {
    std::uint32_t n = static_cast<std::uint32_t>(item.size());
    std::fwrite(&n, 4, 1, f);
    if (n) std::fwrite(item.data(), 1, n, f);
  }
  // fclose writes out what is still buffered, so its failure counts as a failed save.
  return std::fclose(f) == 0;
}

bool PluginHost::ReadStateFile(const std::wstring& path) {
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) return false;
  char magic[8];
  bool ok = std::fread(magic, 1, 8, f) == 8 && std::memcmp(magic, "QSTATE1\n", 8) == 0;
  std::vector<std::vector<std::uint8_t>> items;
  std::uint32_t n;
  while (ok && std::fread(&n, 4, 1, f) == 1) {
    // The limit is 64 * 1048576 = 67108864 bytes, tested before the allocation so that a damaged
    // length cannot ask for gigabytes.
    if (n > (64u << 20)) {
      ok = false;
      break;
    }
    std::vector<std::uint8_t> item(n);
    if (n && std::fread(item.data(), 1, n, f) != n) {
      ok = false;
      break;
    }
    items.push_back(std::move(item));
  }
  std::fclose(f);
  if (!ok) return false;
  std::lock_guard<std::mutex> hold(mutex_);
  // Replaced only after the file has been read without error; a refused file leaves the old state
  // and cursor alone.
  state_ = std::move(items);
  stateCursor_ = 0;
  return true;
}

int PluginHost::NotificationsOf(int id) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = notificationsById_.find(id);
  // These totals are not reset by TakeNotifications. Using find keeps a mere question from adding
  // an entry.
  return it == notificationsById_.end() ? 0 : it->second;
}

std::vector<int> PluginHost::TakeNotifications(std::vector<std::wstring>* fileNames) {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<int> out;
  out.swap(pendingNotifications_);
  if (fileNames) fileNames->swap(pendingFileNames_);
  // Drops the names when the caller passed no list, and otherwise whatever the caller's list held
  // before the swap.
  pendingFileNames_.clear();
  return out;
}

const std::vector<std::string> PluginHost::LogLines() {
  std::lock_guard<std::mutex> hold(mutex_);
  return logLines_;
}

int __stdcall PluginHost::Callback(RQEffect* effect, int code, int a, int b) {
  PluginHost* host = FindHost(effect);
  return host ? host->Service(code, a, b) : 0;
}

// The meaning of a and b depends on the code. For several codes b is an address carried in an int,
// which needs a 32-bit process.
int PluginHost::Service(int code, int a, int b) {
  switch (code) {
    case sonavire::kServiceDefault2:
    case sonavire::kServiceDefault3:
      return 0;
    case sonavire::kServiceSampleRate:
      return settings_.sampleRate;
    case sonavire::kServiceSaveItem: {
      // An empty item may come with a null pointer. It is still stored, so that later items keep
      // their places.
      if (a < 0 || (a > 0 && !b)) return 0;
      const auto* p = reinterpret_cast<const std::uint8_t*>(b);
      std::lock_guard<std::mutex> hold(mutex_);
      state_.emplace_back(p, p + a);
      return 1;
    }
    case sonavire::kServiceLoadItem: {  // the next saved item; what is missing reads as zeros
      if (a < 0 || (a > 0 && !b)) return 0;
      auto* p = reinterpret_cast<std::uint8_t*>(b);
      std::lock_guard<std::mutex> hold(mutex_);
      std::memset(p, 0, a);
      if (stateCursor_ >= state_.size()) return 0;
      const auto& item = state_[stateCursor_++];
      // Copies the shorter of the two sizes. A 4-byte item read into 8 bytes leaves the last 4
      // zero; a longer item loses its tail, because the cursor has already moved to the next one.
      std::memcpy(p, item.data(), std::min<size_t>(item.size(), static_cast<size_t>(a)));
      return 1;
    }
    case sonavire::kServiceInstance:
      return settings_.instanceNumber;
    case sonavire::kServiceLog: {
      const char* text = reinterpret_cast<const char*>(b);
      if (!text) return 0;
      // strnlen bounds the read when the text has no terminator.
      std::string line(text, strnlen(text, sonavire::kLogLineBytes));
      std::fprintf(stderr, "[plug-in] %s\n", line.c_str());
      // One lock covers the list and the file, so both keep the same order of lines.
      std::lock_guard<std::mutex> hold(mutex_);
      logLines_.push_back(line);
      if (logFile_) {
        // Added after the line went into logLines_, so only the file has line ends.
        line += "\r\n";
        DWORD written;
        WriteFile(logFile_.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
      }
      return 1;
    }
    case sonavire::kServiceScale:
      return settings_.scale;
    case sonavire::kServiceDeclare: {
      const auto* d = reinterpret_cast<const sonavire::ValueDeclaration*>(b);
      if (!d) return 0;
      // Copies the name and fields, so that the record does not depend on the plug-in's structure
      // afterwards. A name may fill its field without a terminator.
      Declaration rec{std::string(d->name, strnlen(d->name, sizeof d->name)), d->flag, d->type, d->size, d->id,
                      d->range != nullptr};
      if (settings_.trace) {
        std::fprintf(stderr, "declare: \"%s\" id %d type %d size %d flag %d%s\n", rec.name.c_str(), rec.id, rec.type,
                     rec.size, rec.flag, rec.hasRange ? " (with range)" : "");
      }
      std::lock_guard<std::mutex> hold(mutex_);
      declarations_.push_back(rec);
      return 1;
    }
    case sonavire::kServiceChanged: {
      ++notificationCount_;
      // The plug-in tells a new file from the thread that set it, before
      // anything can change it again: the path is read at once.
      wchar_t path[sonavire::kPathChars + 1] = {};
      // Asked before mutex_ is taken, because the plug-in may call Service again while answering.
      // While effect_ is still null the path stays empty, and an empty name is queued.
      if (a == sonavire::kValueFileName && effect_) GetValue(sonavire::kValueFilePath, path);
      std::lock_guard<std::mutex> hold(mutex_);
      if (a == sonavire::kValueFileName) pendingFileNames_.emplace_back(path);
      // Printed as it arrives, whoever takes it later (and whatever a verb
      // drops), with the name the plug-in declared for the value.
      if (settings_.trace) {
        const char* name = nullptr;
        // The loop does not stop at a match, so the latest declaration of an id gives the name.
        // The pointer is valid only while mutex_ is held.
        for (const Declaration& d : declarations_)
          if (d.id == a) name = d.name.c_str();
        if (name) std::fprintf(stderr, "notify: %d \"%s\"\n", a, name);
        else std::fprintf(stderr, "notify: %d\n", a);
      }
      ++notificationsById_[a];
      pendingNotifications_.push_back(a);
      return 1;
    }
    case sonavire::kServiceModal:
      // Zero enters a modal state and any other value leaves it; counting lets such states nest.
      modalDepth_ += a == 0 ? 1 : -1;
      return 1;
    case sonavire::kServiceOperation6Result:
    case sonavire::kServiceOperation7Result:
      return 0;
    case sonavire::kServiceLock:
      // The lock stays held after this call returns, until the plug-in sends kServiceUnlock.
      EnterHostLock();
      return 1;
    case sonavire::kServiceUnlock:
      LeaveHostLock();
      return 1;
    default:
      return 0;
  }
}

}  // namespace qhost
