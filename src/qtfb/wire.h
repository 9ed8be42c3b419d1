// The shim's socket messages, byte for byte. Every packet the client sends is 24 bytes and every
// packet it reads is read into 32; integers are little-endian. Both the client and the desktop
// simulator build and read packets only through these layouts.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace qtfb::wire {

static_assert(std::endian::native == std::endian::little,
              "the shim's packets are little-endian and are built by copying these structs");

inline constexpr size_t kSendSize = 24;  // every client-to-shim packet
inline constexpr size_t kRecvSize = 32;  // buffer for every shim-to-client packet

// Client to shim message types (byte 0).
inline constexpr uint8_t kInit = 0;
inline constexpr uint8_t kUpdate = 1;
inline constexpr uint8_t kSetRefreshMode = 5;
inline constexpr uint8_t kRequestFullRefresh = 6;

// Shim to client message types (byte 0). The init response's type is not looked at.
inline constexpr uint8_t kTerminate = 3;
inline constexpr uint8_t kUserInput = 4;

// Byte 4 of an update message.
inline constexpr uint8_t kFullUpdate = 0;
inline constexpr uint8_t kPartialUpdate = 1;

struct InitMsg {
  uint8_t type;  // kInit
  uint8_t zero0[3];
  uint32_t key;    // framebuffer identifier
  uint8_t format;  // format code
  uint8_t zero1[15];
};
static_assert(sizeof(InitMsg) == kSendSize);
static_assert(offsetof(InitMsg, key) == 4 && offsetof(InitMsg, format) == 8);

struct UpdateMsg {
  uint8_t type;  // kUpdate
  uint8_t zero0[3];
  uint8_t partial;  // kFullUpdate or kPartialUpdate
  uint8_t zero1[3];
  int32_t x, y, w, h;  // zero for a full update
};
static_assert(sizeof(UpdateMsg) == kSendSize);
static_assert(offsetof(UpdateMsg, partial) == 4 && offsetof(UpdateMsg, x) == 8 &&
              offsetof(UpdateMsg, y) == 12 && offsetof(UpdateMsg, w) == 16 &&
              offsetof(UpdateMsg, h) == 20);

// kSetRefreshMode carries a mode code; kRequestFullRefresh carries nothing (arg stays zero).
struct ArgMsg {
  uint8_t type;
  uint8_t zero0[3];
  uint32_t arg;
  uint8_t zero1[16];
};
static_assert(sizeof(ArgMsg) == kSendSize);
static_assert(offsetof(ArgMsg, arg) == 4);

struct InitResponse {
  uint8_t type;  // not examined by the client
  uint8_t zero0[7];
  int32_t shmNumber;  // the shared memory is /dev/shm/qtfb_<shm_number>
  uint8_t zero1[4];
  uint64_t shmSize;  // bytes
  uint8_t zero2[8];
};
static_assert(sizeof(InitResponse) == kRecvSize);
static_assert(offsetof(InitResponse, shmNumber) == 8 && offsetof(InitResponse, shmSize) == 16);

struct InputMsg {
  uint8_t type;  // kUserInput
  uint8_t zero0[7];
  int32_t inputType, devId, x, y, d;
  uint8_t zero1[4];
};
static_assert(sizeof(InputMsg) == kRecvSize);
static_assert(offsetof(InputMsg, inputType) == 8 && offsetof(InputMsg, devId) == 12 &&
              offsetof(InputMsg, x) == 16 && offsetof(InputMsg, y) == 20 &&
              offsetof(InputMsg, d) == 24);

using SendPacket = std::array<uint8_t, kSendSize>;
using RecvPacket = std::array<uint8_t, kRecvSize>;

// A message's bytes, with every byte not set explicitly zero (value-initialised structs).
template <class Msg>
std::array<uint8_t, sizeof(Msg)> Encode(const Msg& m) {
  return std::bit_cast<std::array<uint8_t, sizeof(Msg)>>(m);
}

// Reads a message from the first sizeof(Msg) bytes of `bytes`; missing bytes read as zero.
template <class Msg>
Msg Decode(std::span<const uint8_t> bytes) {
  std::array<uint8_t, sizeof(Msg)> buf{};
  std::memcpy(buf.data(), bytes.data(), bytes.size() < buf.size() ? bytes.size() : buf.size());
  return std::bit_cast<Msg>(buf);
}

inline SendPacket EncodeInit(uint32_t key, uint8_t format) {
  InitMsg m{};
  m.type = kInit;
  m.key = key;
  m.format = format;
  return Encode(m);
}

inline SendPacket EncodeFullUpdate() {
  UpdateMsg m{};
  m.type = kUpdate;
  m.partial = kFullUpdate;
  return Encode(m);
}

inline SendPacket EncodePartialUpdate(int32_t x, int32_t y, int32_t w, int32_t h) {
  UpdateMsg m{};
  m.type = kUpdate;
  m.partial = kPartialUpdate;
  m.x = x;
  m.y = y;
  m.w = w;
  m.h = h;
  return Encode(m);
}

inline SendPacket EncodeSetRefreshMode(uint32_t mode) {
  ArgMsg m{};
  m.type = kSetRefreshMode;
  m.arg = mode;
  return Encode(m);
}

inline SendPacket EncodeRequestFullRefresh() {
  ArgMsg m{};
  m.type = kRequestFullRefresh;
  return Encode(m);
}

inline RecvPacket EncodeInitResponse(int32_t shmNumber, uint64_t shmSize) {
  InitResponse m{};
  m.shmNumber = shmNumber;
  m.shmSize = shmSize;
  return Encode(m);
}

inline RecvPacket EncodeInput(int32_t type, int32_t devId, int32_t x, int32_t y, int32_t d) {
  InputMsg m{};
  m.type = kUserInput;
  m.inputType = type;
  m.devId = devId;
  m.x = x;
  m.y = y;
  m.d = d;
  return Encode(m);
}

inline RecvPacket EncodeTerminate() {
  RecvPacket p{};
  p[0] = kTerminate;
  return p;
}

}  // namespace qtfb::wire
