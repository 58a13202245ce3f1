// Records the host reads or writes byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sonavire {

// The size of a performance record, which its first field carries.
inline constexpr std::int32_t kPerformanceRecordBytes = 112;

// One playback's timings (microseconds) and buffer-level statistics; the host
// reads a copy of the last one as kValuePerformance.
struct PerformanceRecord {
  std::int32_t size = kPerformanceRecordBytes;
  std::int32_t levelsStarted = 0;
  double firstBlockTime = 0;
  double stopTime = 0;
  double videoRenderTotal = 0;
  double audioFillTotal = 0;
  double audioCallbackTotal = 0;
  double videoCallbackTotal = 0;
  double videoLevelMax = 0, videoLevelMin = 0, videoLevelSmoothed = 0;
  double audioLevelMax = 0, audioLevelMin = 0, audioLevelSmoothed = 0;
  double blitTotal = 0;
};
static_assert(sizeof(PerformanceRecord) == kPerformanceRecordBytes);
static_assert(offsetof(PerformanceRecord, firstBlockTime) == 8);
static_assert(offsetof(PerformanceRecord, stopTime) == 16);
static_assert(offsetof(PerformanceRecord, videoRenderTotal) == 24);
static_assert(offsetof(PerformanceRecord, audioFillTotal) == 32);
static_assert(offsetof(PerformanceRecord, audioCallbackTotal) == 40);
static_assert(offsetof(PerformanceRecord, videoCallbackTotal) == 48);
static_assert(offsetof(PerformanceRecord, videoLevelMax) == 56);
static_assert(offsetof(PerformanceRecord, audioLevelMax) == 80);
static_assert(offsetof(PerformanceRecord, audioLevelSmoothed) == 96);
static_assert(offsetof(PerformanceRecord, blitTotal) == 104);

// The range attached to the position value's declaration.
struct ValueRange {
  std::int32_t one;
  std::int32_t size;
  std::uint8_t flag;
  alignas(8) double maximum;
  double minimum;
};
static_assert(sizeof(ValueRange) == 32);
static_assert(offsetof(ValueRange, flag) == 8);
static_assert(offsetof(ValueRange, maximum) == 16);
static_assert(offsetof(ValueRange, minimum) == 24);

// The name field of a value declaration, zero-padded.
inline constexpr int kValueNameBytes = 280;

// One host-visible value, passed to host service kServiceDeclare.
struct ValueDeclaration {
  char name[kValueNameBytes];
  std::uint8_t flag;
  std::int32_t type;  // a ValueType
  std::int32_t size;
  std::int32_t id;
  ValueRange* range;
};
static_assert(sizeof(ValueDeclaration) == 300);
static_assert(offsetof(ValueDeclaration, flag) == 280);
static_assert(offsetof(ValueDeclaration, type) == 284);
static_assert(offsetof(ValueDeclaration, size) == 288);
static_assert(offsetof(ValueDeclaration, id) == 292);
static_assert(offsetof(ValueDeclaration, range) == 296);

// What GetChannelInfo fills in; word 0 is the host's.
struct ChannelDescriptor {
  std::int32_t hostWord0;
  std::int32_t type;
  std::uint8_t zeroByte;
  std::int32_t value1;
  std::int32_t value2;
};
static_assert(offsetof(ChannelDescriptor, type) == 4);
static_assert(offsetof(ChannelDescriptor, zeroByte) == 8);
static_assert(offsetof(ChannelDescriptor, value1) == 12);
static_assert(offsetof(ChannelDescriptor, value2) == 16);
static_assert(sizeof(ChannelDescriptor) == 20);

}  // namespace sonavire
