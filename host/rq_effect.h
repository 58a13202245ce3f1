// The host's view of an effect object: the base record and its table of
// operations, laid out and called exactly as the host (an MSVC program) lays
// them out and calls them.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace sonavire {

struct RQEffect;

// The host's one callback: every request from the plug-in goes through it.
using HostCallback = int(__stdcall*)(RQEffect* effect, int code, int a, int b);

// One output channel as the host hands it to Process: word 0 points to the
// samples, word 3 holds their count; words 1 and 2 are the host's.
struct HostChannel {
  double* samples;
  int hostWord1;
  int hostWord2;
  int count;
};
static_assert(sizeof(void*) == 4, "the host interface is 32-bit");
static_assert(offsetof(HostChannel, samples) == 0);
static_assert(offsetof(HostChannel, count) == 12);
static_assert(sizeof(HostChannel) == 16);

#define SONAVIRE_THISCALL __attribute__((thiscall))

// Slot 0 is MSVC's scalar deleting destructor (object in ECX, one flags word
// on the stack, bit 0 = free the memory). Slots 1 to 25 are __stdcall with
// the object as first stack argument.
struct RQEffectOps {
  RQEffect* (SONAVIRE_THISCALL* Destroy)(RQEffect* self, unsigned flags);
  void(__stdcall* GetName)(RQEffect* self, char* text);
  void(__stdcall* Start)(RQEffect* self);
  int(__stdcall* Process)(RQEffect* self, int a, HostChannel** channels, int b);
  void(__stdcall* Stop)(RQEffect* self);
  bool(__stdcall* GetLabel)(RQEffect* self, int a, int index, char* text);
  int(__stdcall* ForwardHost129)(RQEffect* self);
  int(__stdcall* ForwardHost130)(RQEffect* self);
  int(__stdcall* ForwardHost2)(RQEffect* self, int a, int b);
  int(__stdcall* ForwardHost3)(RQEffect* self, int a, int b);
  void(__stdcall* SetValue)(RQEffect* self, int id, void* data, int extra);
  int(__stdcall* GetValue)(RQEffect* self, int id, void* data);
  int(__stdcall* GetChannelInfo)(RQEffect* self, int index, int kind, void* descriptor);
  HWND(__stdcall* GetWindow)(RQEffect* self);
  int(__stdcall* Reserved14)(RQEffect* self, int);
  int(__stdcall* Reserved15)(RQEffect* self, int, int, int, int, int, int, int);
  int(__stdcall* Reserved16)(RQEffect* self, int, int);
  void(__stdcall* SaveState)(RQEffect* self);
  void(__stdcall* RestoreState)(RQEffect* self);
  void(__stdcall* SetSampleRate)(RQEffect* self, int rate, int flag);
  void(__stdcall* SetBlockSize)(RQEffect* self, int frames, int flag);
  void(__stdcall* Reserved21)(RQEffect* self, int, int, int);
  int(__stdcall* Reserved22)(RQEffect* self, int, int, int);
  int(__stdcall* Reserved23)(RQEffect* self, int, int, int, int, int, int, int, int, int, int, int);
  int(__stdcall* Reserved24)(RQEffect* self, int, int, int, int);
  void(__stdcall* DeclareValues)(RQEffect* self);
};
static_assert(sizeof(RQEffectOps) == 26 * 4, "26 operations, one word each");

// Bit 0 of slot 0's flags word: free the object's memory after destroying it.
inline constexpr unsigned kDestroyFreesMemory = 1;

// How many 32-bit stack arguments each slot takes besides the object
// (slot 0: the flags word). Callers that drive the table by hand use this.
inline constexpr int kSlotArgumentWords[] = {1, 1, 0, 3, 0, 3, 0, 0, 2, 2, 3, 2, 3,
                                             0, 1, 7, 2, 0, 0, 2, 2, 3, 3, 11, 4, 0};
static_assert(std::size(kSlotArgumentWords) == sizeof(RQEffectOps) / sizeof(void*), "one count per slot");

// The base record; its field offsets are part of the host interface.
struct RQEffect {
  const RQEffectOps* ops;
  HostCallback callback;
  std::uint8_t hostReserved[12];  // never written by the plug-in
  std::uint8_t zeroByte;
  std::int32_t loadValue;         // second argument of LoadEffect, unchanged
  std::int32_t zeroWords[2];
  HWND parentWindow;
  std::int32_t two;
};
static_assert(offsetof(RQEffect, ops) == 0);
static_assert(offsetof(RQEffect, callback) == 4);
static_assert(offsetof(RQEffect, hostReserved) == 8);
static_assert(offsetof(RQEffect, zeroByte) == 20);
static_assert(offsetof(RQEffect, loadValue) == 24);
static_assert(offsetof(RQEffect, zeroWords) == 28);
static_assert(offsetof(RQEffect, parentWindow) == 36);
static_assert(offsetof(RQEffect, two) == 40);
static_assert(sizeof(RQEffect) == 44);

// The base class's default operations, for slots a derived effect leaves alone.
extern const RQEffectOps kRQEffectDefaults;

// Fills the base fields as the base constructor does.
void InitEffectBase(RQEffect& effect, HostCallback callback, int loadValue, HWND parent);

// Makes the effect object LoadEffect hands the host (null when it cannot be
// made). The application that wires the plug-in together defines it.
RQEffect* MakeEffect(HostCallback callback, int loadValue, HWND parent);

}  // namespace sonavire
