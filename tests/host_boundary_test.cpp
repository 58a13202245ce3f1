// The effect object as the host sees it: the exports, the base record, the
// operation table driven through raw pointers with the host's calling
// conventions, and the values and declarations of the host interface.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "app/plugin.h"
#include "engine/audio/audio_manager.h"
#include "host/records.h"
#include "host/rq_effect.h"
#include "platform/com_ptr.h"
#include "tests/signal_analysis.h"
#include "tests/test_support.h"
#include "video/video_manager.h"

using sonavire::ComPtr;
using sonavire::RQEffect;

// Calls fn as __stdcall with n 32-bit arguments pushed right to left, exactly
// as the host's compiler emits the call. *espDelta receives ESP after the call
// minus ESP before the pushes: 0 when the callee removed its arguments.
extern "C" int __cdecl RawStdcall(const void* fn, const int* args, int n, int* espDelta);
// Calls fn as MSVC's scalar deleting destructor: object in ECX, flags pushed.
extern "C" void* __cdecl RawThiscall(const void* fn, void* object, int flags, int* espDelta);

asm(R"(
  .text
  .globl _RawStdcall
_RawStdcall:
  pushl %ebp
  movl %esp, %ebp
  pushl %ebx
  pushl %esi
  pushl %edi
  movl 12(%ebp), %esi
  movl 16(%ebp), %ecx
  movl %esp, %ebx
1:
  testl %ecx, %ecx
  jz 2f
  decl %ecx
  pushl (%esi,%ecx,4)
  jmp 1b
2:
  call *8(%ebp)
  movl %esp, %ecx
  subl %ebx, %ecx
  movl 20(%ebp), %edx
  movl %ecx, (%edx)
  movl %ebx, %esp
  popl %edi
  popl %esi
  popl %ebx
  popl %ebp
  ret

  .globl _RawThiscall
_RawThiscall:
  pushl %ebp
  movl %esp, %ebp
  pushl %ebx
  movl %esp, %ebx
  pushl 16(%ebp)
  movl 12(%ebp), %ecx
  call *8(%ebp)
  movl %esp, %ecx
  subl %ebx, %ecx
  movl 20(%ebp), %edx
  movl %ecx, (%edx)
  movl %ebx, %esp
  popl %ebx
  popl %ebp
  ret
)");

namespace {

struct Recorded {
  int code, a, b;
};
std::vector<Recorded> g_calls;
int g_rate = 44100;
int g_lockDepth = 0;

int __stdcall RecordingCallback(RQEffect*, int code, int a, int b) {
  g_calls.push_back({code, a, b});
  if (code == 131) ++g_lockDepth;
  if (code == 132) --g_lockDepth;
  if (code == 11) return g_rate;
  if (code == 129) return 129129;
  if (code == 130) return 130130;
  return 0;
}

class Library {
 public:
  Library() : module_(LoadLibraryW(testing_support::PluginPath().c_str())) {}
  ~Library() {
    if (module_) FreeLibrary(module_);
  }
  FARPROC Get(const char* name) const { return module_ ? GetProcAddress(module_, name) : nullptr; }
  HMODULE Module() const { return module_; }

 private:
  HMODULE module_;
};

RQEffect* Load(const Library& lib, int value = 0x1234, HWND parent = nullptr) {
  const int args[3] = {reinterpret_cast<int>(&RecordingCallback), value, reinterpret_cast<int>(parent)};
  int delta = -1;
  auto* effect = reinterpret_cast<RQEffect*>(RawStdcall(reinterpret_cast<const void*>(lib.Get("LoadEffect")), args, 3, &delta));
  EXPECT_EQ(delta, 0) << "LoadEffect left the stack unbalanced";
  return effect;
}

const void* Slot(RQEffect* e, int slot) { return reinterpret_cast<const void* const*>(e->ops)[slot]; }

int CallSlot(RQEffect* e, int slot, std::vector<int> args) {
  args.insert(args.begin(), reinterpret_cast<int>(e));
  int delta = -1;
  const int r = RawStdcall(Slot(e, slot), args.data(), static_cast<int>(args.size()), &delta);
  EXPECT_EQ(delta, 0) << "slot " << slot << " left the stack unbalanced";
  return r;
}

void Destroy(RQEffect* e) {
  int delta = -1;
  void* r = RawThiscall(Slot(e, 0), e, 1, &delta);
  EXPECT_EQ(delta, 0) << "the destructor left the stack unbalanced";
  EXPECT_EQ(r, e);
}

}  // namespace

TEST(Exports, UndecoratedNamesOnly) {
  Library lib;
  ASSERT_NE(lib.Module(), nullptr);
  EXPECT_NE(lib.Get("GetInfoEffect"), nullptr);
  EXPECT_NE(lib.Get("LoadEffect"), nullptr);
  EXPECT_EQ(lib.Get("_LoadEffect@12"), nullptr);
  EXPECT_EQ(lib.Get("LoadEffect@12"), nullptr);
}

TEST(Exports, GetInfoEffect) {
  Library lib;
  const void* fn = reinterpret_cast<const void*>(lib.Get("GetInfoEffect"));
  char name[16];
  std::memset(name, 'x', sizeof name);
  int number = 0;
  int info[6] = {7, 7, 7, 7, 7, 7};
  int args[3] = {reinterpret_cast<int>(name), reinterpret_cast<int>(&number), reinterpret_cast<int>(info)};
  int delta = -1;
  RawStdcall(fn, args, 3, &delta);
  EXPECT_EQ(delta, 0);
  EXPECT_STREQ(name, "Sonavire");
  for (int i = 8; i < 12; ++i) EXPECT_EQ(name[i], 0) << "name is zero-padded to 12 bytes";
  EXPECT_EQ(name[12], 'x') << "no byte beyond 12 is written";
  EXPECT_EQ(number, 75);
  const int expected[6] = {0, 2, 7, 7, 1, 7};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(info[i], expected[i]) << "info word " << i;

  // A null info pointer: only the name and the number are written.
  number = 0;
  args[2] = 0;
  RawStdcall(fn, args, 3, &delta);
  EXPECT_EQ(delta, 0);
  EXPECT_EQ(number, 75);
}

TEST(EffectObject, BaseFieldsAfterConstruction) {
  Library lib;
  g_calls.clear();
  HWND parent = reinterpret_cast<HWND>(0x5678);
  RQEffect* e = Load(lib, 0x1234, parent);
  ASSERT_NE(e, nullptr);
  const auto* bytes = reinterpret_cast<const unsigned char*>(e);
  int word;
  std::memcpy(&word, bytes + 4, 4);
  EXPECT_EQ(word, reinterpret_cast<int>(&RecordingCallback));
  EXPECT_EQ(bytes[20], 0);
  std::memcpy(&word, bytes + 24, 4);
  EXPECT_EQ(word, 0x1234);
  std::memcpy(&word, bytes + 28, 4);
  EXPECT_EQ(word, 0);
  std::memcpy(&word, bytes + 32, 4);
  EXPECT_EQ(word, 0);
  std::memcpy(&word, bytes + 36, 4);
  EXPECT_EQ(word, 0x5678);
  std::memcpy(&word, bytes + 40, 4);
  EXPECT_EQ(word, 2);
  // The construction asks for the instance number and the sample rate.
  bool askedInstance = false, askedRate = false;
  for (const auto& c : g_calls) {
    askedInstance |= c.code == 15;
    askedRate |= c.code == 11 && c.a == 1 && c.b == 1;
  }
  EXPECT_TRUE(askedInstance);
  EXPECT_TRUE(askedRate);
  Destroy(e);
}

// Every slot called through the raw table with the host's conventions, in
// slot order, with the argument count the host passes: the stack must come
// back balanced from each, and each must give its documented result.
TEST(EffectObject, EverySlotThroughRawPointers) {
  Library lib;
  RQEffect* e = Load(lib);
  ASSERT_NE(e, nullptr);
  char text[64];
  std::memset(text, 'x', sizeof text);
  CallSlot(e, 1, {reinterpret_cast<int>(text)});
  EXPECT_STREQ(text, "Sonavire");

  CallSlot(e, 19, {48000, 1});  // rate before start, as the host does
  CallSlot(e, 20, {256, 1});
  CallSlot(e, 25, {});
  CallSlot(e, 2, {});

  std::vector<double> left(256, 9.0), right(256, 9.0);
  sonavire::HostChannel channels[2] = {{left.data(), 0, 0, 256}, {right.data(), 0, 0, 256}};
  sonavire::HostChannel* table[2] = {&channels[0], &channels[1]};
  EXPECT_EQ(CallSlot(e, 3, {11, reinterpret_cast<int>(table), 22}), 1);
  CallSlot(e, 4, {});

  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(CallSlot(e, 5, {0, 0, reinterpret_cast<int>(text)}) & 0xFF, 1);
  EXPECT_STREQ(text, "Input");
  EXPECT_EQ(CallSlot(e, 5, {0, 1, reinterpret_cast<int>(text)}) & 0xFF, 1);
  EXPECT_STREQ(text, "Sonavire");
  std::strcpy(text, "untouched");
  EXPECT_EQ(CallSlot(e, 5, {0, 2, reinterpret_cast<int>(text)}) & 0xFF, 1);
  EXPECT_STREQ(text, "untouched");

  EXPECT_EQ(CallSlot(e, 6, {}), 129129);
  EXPECT_EQ(CallSlot(e, 7, {}), 130130);
  EXPECT_EQ(CallSlot(e, 8, {1, 2}), 129129);
  EXPECT_EQ(CallSlot(e, 9, {1, 2}), 130130);

  int drawFlag = 0;
  CallSlot(e, 10, {sonavire::kValueDrawIntoTarget, reinterpret_cast<int>(&drawFlag), 0});
  int read = 7;
  EXPECT_EQ(CallSlot(e, 11, {sonavire::kValueDrawIntoTarget, reinterpret_cast<int>(&read)}), -1920);
  EXPECT_EQ(read, 0);

  sonavire::ChannelDescriptor d = {};
  EXPECT_EQ(CallSlot(e, 12, {0, 1, reinterpret_cast<int>(&d)}), 1);
  CallSlot(e, 13, {});
  EXPECT_EQ(CallSlot(e, 14, {1}), 0);
  EXPECT_EQ(CallSlot(e, 15, {1, 2, 3, 4, 5, 6, 7}), 1);
  EXPECT_EQ(CallSlot(e, 16, {1, 2}), 1);
  CallSlot(e, 17, {});
  CallSlot(e, 18, {});
  CallSlot(e, 21, {1, 2, 3});
  EXPECT_EQ(CallSlot(e, 22, {1, 2, 3}), 0);
  EXPECT_EQ(CallSlot(e, 23, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), 0);
  EXPECT_EQ(CallSlot(e, 24, {1, 2, 3, 4}), 0);
  for (int slot = 1; slot < 26; ++slot) EXPECT_NE(Slot(e, slot), nullptr) << slot;
  Destroy(e);
}

TEST(EffectObject, SampleRateAndBlockSizeTakeEffectOnlyWithFlagOne) {
  Library lib;
  RQEffect* e = Load(lib);
  ASSERT_NE(e, nullptr);
  auto* p = static_cast<sonavire::PlugIn*>(e);
  EXPECT_EQ(p->sampleRate, g_rate);
  EXPECT_EQ(p->blockSize, 0);
  CallSlot(e, 19, {48000, 0});
  CallSlot(e, 20, {512, 0});
  EXPECT_EQ(p->sampleRate, g_rate);
  EXPECT_EQ(p->blockSize, 0);
  CallSlot(e, 19, {48000, 1});
  CallSlot(e, 20, {512, 1});
  EXPECT_EQ(p->sampleRate, 48000);
  EXPECT_EQ(p->blockSize, 512);
  Destroy(e);
}

TEST(Values, DeclarationsInOrder) {
  auto host = testing_support::MakeHost();
  ASSERT_TRUE(host);
  const auto& d = host->Declarations();
  ASSERT_EQ(d.size(), 5u);
  const struct {
    const char* name;
    int flag, type, size, id;
    bool range;
  } expected[] = {{"Codecs Found", 0, 8, 128, 10, false},
                  {"Pause", 1, 9, 1, 30, false},
                  {"Position [msecs]", 1, 4, 4, 124, true},
                  {"Duration [msecs]", 0, 4, 4, 125, false},
                  {"file name", 0, 8, 262, 3, false}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(d[i].name, expected[i].name);
    EXPECT_EQ(d[i].flag, expected[i].flag) << expected[i].name;
    EXPECT_EQ(d[i].type, expected[i].type) << expected[i].name;
    EXPECT_EQ(d[i].size, expected[i].size) << expected[i].name;
    EXPECT_EQ(d[i].id, expected[i].id) << expected[i].name;
    EXPECT_EQ(d[i].hasRange, expected[i].range) << expected[i].name;
  }
  EXPECT_EQ(host->NotificationsOf(10), 1);
}

TEST(Values, ResultsAndUnknownIds) {
  auto host = testing_support::MakeHost();
  ASSERT_TRUE(host);
  int v = 12345;
  EXPECT_EQ(host->GetValue(5, &v), 5);
  EXPECT_EQ(v, 12345);
  EXPECT_EQ(host->GetValue(-5000, &v), 0);
  EXPECT_EQ(host->GetValue(-3047, &v), -3047);
  EXPECT_EQ(v, 12345);

  HWND w = reinterpret_cast<HWND>(0x2222);
  host->SetValue(-2050, &w);
  int one = 1;
  host->SetValue(-3050, &one);
  int read = 0;
  EXPECT_EQ(host->GetValue(-3050, &read), -3050);
  EXPECT_EQ(read, 1);
  EXPECT_EQ(host->GetValue(-2050, &read), -2050);
  EXPECT_EQ(read, 0x2222);
  host->SetValue(-2050, &w);  // setting the window clears its enable
  EXPECT_EQ(host->GetValue(-3050, &read), -3050);
  EXPECT_EQ(read, 0);
  EXPECT_EQ(host->GetValue(-2050, nullptr), -2050);

  // The narrow file name: Latin-1 letters as their byte, anything wider as '?'.
  std::wstring name = L"C:\\media\\caf\u00e9 \u4e2d.wav";
  host->SetValue(4, &name[0]);
  char narrow[262];
  std::memset(narrow, 'x', sizeof narrow);
  EXPECT_EQ(host->GetValue(3, narrow), 1);
  EXPECT_STREQ(narrow, "C:\\media\\caf\xe9 ?.wav");

  char census[128] = {};
  EXPECT_EQ(host->GetValue(10, census), 1);
  EXPECT_EQ(std::string(census).substr(std::string(census).size() - 2), " %");

  // Scan commands are refused while not running, and refused for 2.
  const int before = host->Notifications();
  int dir = 1;
  host->SetValue(-1026, &dir);
  EXPECT_EQ(host->GetInt(-1026, 99), 0);
  EXPECT_EQ(host->Notifications(), before);
}

// Values the host may set only while the transport is stopped (the
// time-critical flag, the video format) or only while it runs (scanning):
// in their state they are taken, read back and notified once; in the other
// they are refused without a notification.
TEST(Values, SettersGatedByTheTransport) {
  auto host = testing_support::MakeHost();
  ASSERT_TRUE(host);
  const struct {
    const char* name;
    int id;
    int stoppedValue, runningValue;
    bool takenStopped, takenRunning;
  } cases[] = {
      {"time critical", sonavire::kValueTimeCritical, 1, 0, true, false},
      {"video format", sonavire::kValueVideoFormat, sonavire::kVideoYuy2, sonavire::kVideoRgb32, true, false},
      {"scan", sonavire::kValueScan, -1, -1, false, true},
  };
  for (const bool running : {false, true}) {
    if (running) host->Start();
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (running ? " while running" : " while stopped"));
      const int before = host->GetInt(c.id, 0x5A5A);
      const int notified = host->NotificationsOf(c.id);
      int value = running ? c.runningValue : c.stoppedValue;
      ASSERT_NE(value, before);
      host->SetValue(c.id, &value);
      const bool taken = running ? c.takenRunning : c.takenStopped;
      EXPECT_EQ(host->GetInt(c.id, 0x5A5A), taken ? value : before);
      EXPECT_EQ(host->NotificationsOf(c.id) - notified, taken ? 1 : 0);
    }
  }
  int noScan = 0;
  host->SetValue(sonavire::kValueScan, &noScan);
  EXPECT_EQ(host->GetInt(sonavire::kValueScan, 0x5A5A), 0);
  host->Stop();
}

TEST(Values, PerformanceRecordCopyIsBounded) {
  auto host = testing_support::MakeHost();
  ASSERT_TRUE(host);
  host->Start();
  host->Stop();
  unsigned char buf[200];
  std::memset(buf, 0xAB, sizeof buf);
  int size = 40;
  std::memcpy(buf, &size, 4);
  EXPECT_EQ(host->GetValue(-4096, buf), 1);
  int recordSize;
  std::memcpy(&recordSize, buf, 4);
  EXPECT_EQ(recordSize, 112);
  EXPECT_EQ(buf[40], 0xAB);
  size = 200;
  std::memcpy(buf, &size, 4);
  host->GetValue(-4096, buf);
  double stopTime;
  std::memcpy(&stopTime, buf + 16, 8);
  EXPECT_GT(stopTime, 0.0) << "the stop time is recorded";
  EXPECT_EQ(buf[112], 0xAB);
  EXPECT_NE(buf[111], 0xAB);
}

TEST(Values, ChannelInfo) {
  qhost::HostSettings s;
  s.sampleRate = 32000;
  auto host = testing_support::MakeHost(s);
  ASSERT_TRUE(host);
  auto info = [&](int index, int kind, sonavire::ChannelDescriptor* d) {
    return host->Ops().GetChannelInfo(host->Effect(), index, kind, d);
  };
  sonavire::ChannelDescriptor d;
  std::memset(&d, 0x55, sizeof d);
  EXPECT_EQ(info(1, 1, &d), 1);
  EXPECT_EQ(d.hostWord0, 0x55555555);
  EXPECT_EQ(d.type, 2);
  EXPECT_EQ(d.zeroByte, 0);
  EXPECT_EQ(d.value1, 32000);
  EXPECT_EQ(d.value2, 32000);
  EXPECT_EQ(info(2, 1, &d), 1);
  EXPECT_EQ(d.type, 260);
  EXPECT_EQ(d.value1, 1);
  EXPECT_EQ(d.value2, 1);
  EXPECT_EQ(info(7, 0, &d), 0);
  EXPECT_EQ(d.type, 2);
  std::memset(&d, 0x55, sizeof d);
  EXPECT_EQ(info(0, 2, &d), -1);
  EXPECT_EQ(d.type, 0x55555555);
}

// --------------------------------------- what the processing call reads

namespace {

// What the host's processing call reads that start and stop replace or
// free: the audio manager's clock, callback and staging buffer, and the
// video manager's callback (whose level the call records).
struct ProcessView {
  const void* audioClock = nullptr;
  const void* audioCallback = nullptr;
  const void* staging = nullptr;
  size_t stagingCapacity = 0;
  const void* videoCallback = nullptr;

  bool operator==(const ProcessView& o) const {
    return audioClock == o.audioClock && audioCallback == o.audioCallback && staging == o.staging &&
           stagingCapacity == o.stagingCapacity && videoCallback == o.videoCallback;
  }
};

ProcessView ViewOf(RQEffect* e) {
  ProcessView v;
  const auto* p = static_cast<const sonavire::PlugIn*>(e);
  if (const sonavire::AudioBufferingManager* a = p->audioManager) {
    v.audioClock = a->clock.get();
    v.audioCallback = a->callback;
    v.staging = a->staging.data();
    v.stagingCapacity = a->staging.capacity();
  }
  if (const sonavire::VideoBufferingManager* video = p->videoManager) v.videoCallback = video->callback;
  return v;
}

// The view at every moment the host lock is free: when it is released, when
// it is next taken, and between the host's operations. From one such moment
// to the next with no hold of the lock between, nothing may have changed.
struct LockWatch {
  struct Moment {
    bool taking;  // the lock is about to be taken (the view holds until then)
    std::string where;
    ProcessView view;
  };
  int depth = 0;
  std::string operation;
  std::vector<Moment> moments;
  int changesUnderTheLock = 0;
};
LockWatch g_watch;

int __stdcall WatchingCallback(RQEffect* e, int code, int, int) {
  if (code == 131 && g_watch.depth++ == 0) g_watch.moments.push_back({true, g_watch.operation, ViewOf(e)});
  if (code == 132 && --g_watch.depth == 0) {
    const ProcessView now = ViewOf(e);
    if (!g_watch.moments.empty() && g_watch.moments.back().taking && !(g_watch.moments.back().view == now))
      ++g_watch.changesUnderTheLock;
    g_watch.moments.push_back({false, g_watch.operation, now});
  }
  if (code == 11) return 44100;
  return 0;
}

// Marks the moment between two operations (the lock is free then too).
void Between(RQEffect* e, const char* next) {
  g_watch.moments.push_back({false, g_watch.operation, ViewOf(e)});
  g_watch.operation = next;
}

}  // namespace

// Start, a file change while running, and stop replace the clock, the
// callbacks and the staging buffer only while the host lock is held, so a
// processing call the host makes under that lock never sees them half made
// or freed.
TEST(HostLock, WhatProcessReadsChangesOnlyUnderIt) {
  Library lib;
  g_watch = LockWatch{};
  const int args[3] = {reinterpret_cast<int>(&WatchingCallback), 0, 0};
  int delta = -1;
  auto* e = reinterpret_cast<RQEffect*>(RawStdcall(reinterpret_cast<const void*>(lib.Get("LoadEffect")), args, 3, &delta));
  ASSERT_NE(e, nullptr);
  CallSlot(e, 20, {512, 1});
  const std::wstring video = testing_support::Media(L"quads-320x240-h264.mp4");
  const std::wstring sound = testing_support::Media(L"tone-1k-u8-22k05-mono.wav");
  Between(e, "start");
  CallSlot(e, 10, {4, reinterpret_cast<int>(video.c_str()), 0});
  CallSlot(e, 2, {});
  const ProcessView started = ViewOf(e);
  EXPECT_NE(started.audioClock, nullptr);
  EXPECT_NE(started.videoCallback, nullptr) << "the video file did not open";
  Between(e, "file change");
  CallSlot(e, 10, {4, reinterpret_cast<int>(sound.c_str()), 0});
  Between(e, "stop");
  CallSlot(e, 4, {});
  Between(e, "after stop");
  EXPECT_EQ(ViewOf(e).audioClock, nullptr);
  EXPECT_EQ(g_watch.depth, 0);
  for (size_t i = 1; i < g_watch.moments.size(); ++i) {
    const auto& from = g_watch.moments[i - 1];
    const auto& to = g_watch.moments[i];
    if (from.taking) continue;  // a hold of the lock lies between
    EXPECT_TRUE(from.view == to.view) << "changed outside the host lock during " << to.where;
  }
  EXPECT_GE(g_watch.changesUnderTheLock, 4) << "start, the change and stop replace them under the lock";
  Destroy(e);
}

// A start whose staging buffer cannot be allocated (the host asks for
// blocks of half a billion frames) ends quietly instead of throwing into the
// host, the blocks are silence, and the object plays on once the host asks
// for a block size it can have.
TEST(EffectObject, AStartThatCannotAllocateEndsQuietlyAndTheObjectPlaysOn) {
  Library lib;
  RQEffect* e = Load(lib);
  ASSERT_NE(e, nullptr);
  const std::wstring file = testing_support::Media(L"tone-1k-1k5-44k1.wav");
  CallSlot(e, 10, {4, reinterpret_cast<int>(file.c_str()), 0});
  std::vector<double> left(512), right(512);
  sonavire::HostChannel channels[2] = {{left.data(), 0, 0, 512}, {right.data(), 0, 0, 512}};
  sonavire::HostChannel* table[2] = {&channels[0], &channels[1]};
  auto block = [&] {
    std::fill(left.begin(), left.end(), 9.0);
    std::fill(right.begin(), right.end(), 9.0);
    return CallSlot(e, 3, {0, reinterpret_cast<int>(table), 0});
  };
  auto hasSound = [&] {
    return std::any_of(left.begin(), left.end(), [](double v) { return v != 0.0; });
  };

  CallSlot(e, 20, {0x1FFFFFFF, 1});
  CallSlot(e, 2, {});
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(block(), 1);
    ASSERT_FALSE(hasSound()) << "block " << i << " is not silence";
  }
  CallSlot(e, 4, {});

  CallSlot(e, 20, {512, 1});
  CallSlot(e, 2, {});
  bool sound = false;
  for (int i = 0; i < 3000 && !sound; ++i) {
    ASSERT_EQ(block(), 1);
    sound = hasSound();
    Sleep(1);
  }
  EXPECT_TRUE(sound) << "no sound after the failed start";
  CallSlot(e, 4, {});
  Destroy(e);
}

// Stop gives both graphs back their default clock, not none.
TEST(Transport, StopLeavesTheGraphsOnTheirDefaultClock) {
  auto host = testing_support::MakeHost();
  ASSERT_TRUE(host);
  std::wstring file = testing_support::Media(L"quads-320x240-h264.mp4");
  host->SetValue(4, &file[0]);
  host->Start();
  std::vector<double> left(512), right(512);
  sonavire::HostChannel channels[2] = {{left.data(), 0, 0, 512}, {right.data(), 0, 0, 512}};
  sonavire::HostChannel* table[2] = {&channels[0], &channels[1]};
  for (int i = 0; i < 20; ++i) host->ProcessBlock(table);
  auto* p = static_cast<sonavire::PlugIn*>(host->Effect());
  ASSERT_TRUE(p->audioManager && p->videoManager);
  EXPECT_EQ(p->opened, 1);
  host->Stop();
  for (sonavire::BufferingManager* m : {static_cast<sonavire::BufferingManager*>(p->audioManager),
                                        static_cast<sonavire::BufferingManager*>(p->videoManager)}) {
    ComPtr<IMediaFilter> filter;
    ASSERT_EQ(m->graph.As(&filter), S_OK);
    ComPtr<IReferenceClock> clock;
    filter->GetSyncSource(clock.Put());
    EXPECT_NE(clock.Get(), nullptr) << (m->kind == sonavire::kAudioKind ? "audio" : "video") << " graph";
  }
}

// ------------------------------------------------ allocation failures

namespace {

// This program's own allocations (the plug-in's code linked into it; not
// the DLL's copy, not the platform's) can be made to fail: the next
// g_failuresLeft of at least kFailFrom bytes that a thread other than the
// test's makes. The streaming threads' are the first such.
constexpr size_t kFailFrom = 4096;
std::atomic<int> g_failuresLeft{0};
std::atomic<int> g_failuresMade{0};
std::atomic<DWORD> g_testThread{0};

bool AllocationFails(size_t size) {
  if (size < kFailFrom || GetCurrentThreadId() == g_testThread.load()) return false;
  for (int left = g_failuresLeft.load(); left > 0;) {
    if (g_failuresLeft.compare_exchange_weak(left, left - 1)) {
      ++g_failuresMade;
      return true;
    }
  }
  return false;
}

}  // namespace

void* operator new(std::size_t size) {
  if (AllocationFails(size)) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

CRITICAL_SECTION g_coreHostLock;

// The host of an effect object made from the plug-in's code in this program.
int __stdcall CoreHost(RQEffect*, int code, int, int) {
  if (code == 11) return 44100;
  if (code == 17) return 1;
  if (code == 131) EnterCriticalSection(&g_coreHostLock);
  if (code == 132) LeaveCriticalSection(&g_coreHostLock);
  return 0;
}

}  // namespace

// The streaming thread's first buffers cannot be allocated (for their
// conversion, or for their node): each is dropped instead of throwing into
// the platform's Sample Grabber, and the sound that follows is right.
TEST(StreamingCallbacks, ABufferThatCannotBeAllocatedIsDroppedAndTheSoundGoesOn) {
  InitializeCriticalSection(&g_coreHostLock);
  g_testThread = GetCurrentThreadId();
  // The module's resources (the main window's) come from the built DLL.
  sonavire::g_moduleInstance = LoadLibraryW(testing_support::PluginPath().c_str());
  ASSERT_NE(sonavire::g_moduleInstance, nullptr);
  const struct {
    const wchar_t* file;
    double hz;
  } cases[] = {
      {L"tone-1k-u8-22k05-mono.wav", 1000.0},  // converted: the conversion's buffers fail
      {L"tone-1k-1k5-44k1.wav", 1000.0},       // taken as it is: the node's data fails
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file, c.file + wcslen(c.file)));
    sonavire::PlugIn* p = sonavire::CreatePlugIn(CoreHost, 0, nullptr);
    ASSERT_NE(p, nullptr);
    p->ops->SetBlockSize(p, 512, 1);
    const std::wstring file = testing_support::Media(c.file);
    sonavire::PlayFile(*p, file.c_str());
    g_failuresMade = 0;
    g_failuresLeft = 3;
    p->ops->Start(p);
    std::vector<double> left(512), right(512), heard;
    sonavire::HostChannel channels[2] = {{left.data(), 0, 0, 512}, {right.data(), 0, 0, 512}};
    sonavire::HostChannel* table[2] = {&channels[0], &channels[1]};
    for (int i = 0; i < 4000 && heard.size() < 44100 * 3 / 2; ++i) {
      EnterCriticalSection(&g_coreHostLock);
      p->ops->Process(p, 0, table, 0);
      LeaveCriticalSection(&g_coreHostLock);
      const bool sound = std::any_of(left.begin(), left.end(), [](double v) { return v != 0.0; });
      if (sound || !heard.empty()) heard.insert(heard.end(), left.begin(), left.end());
      Sleep(1);
    }
    g_failuresLeft = 0;
    p->ops->Stop(p);
    p->ops->Destroy(p, 1);
    EXPECT_EQ(g_failuresMade.load(), 3) << "the streaming thread made no allocation that could fail";
    ASSERT_GE(heard.size(), 44100u) << "no second of sound after the failures";
    const std::vector<double> stretch(heard.begin() + 2048, heard.begin() + 2048 + 32768);
    EXPECT_NEAR(testing_support::EstimateFrequency(stretch, 44100), c.hz, c.hz * 0.001);
  }
  FreeLibrary(sonavire::g_moduleInstance);
  sonavire::g_moduleInstance = nullptr;
  DeleteCriticalSection(&g_coreHostLock);
}
