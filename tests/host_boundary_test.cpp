// The effect object as the host sees it: the exports, the base record, the
// operation table driven through raw pointers with the host's calling
// conventions, and the values and declarations of the host interface.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/plugin.h"
#include "host/records.h"
#include "host/rq_effect.h"
#include "tests/test_support.h"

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
