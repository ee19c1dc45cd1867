// SPDX-License-Identifier: BSD-2-Clause-Patent
// Hostile GUIDed SMIs: legacy-control messages with any command, and
// controller-update messages whose table holds any bytes, with the message
// and the table anywhere (normal RAM, SMRAM, straddling either's edges, 0,
// the top of the address space) and sizes that are short, long or wrap.
// Whatever the module accepts, it may write nothing beside the message.
//
// The decoding favours what a short input can reach: input bytes of 0 (and
// the zeros past an input's end) place the message and the table well in
// normal RAM with their natural sizes, and the table's 192 bytes come from
// a few input bytes (a generated pattern, one repeated byte) unless the
// input spells them out, so a few bytes make an accepted controller update.
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "FuzzTargets.h"
#include "HostileAddresses.h"
#include "UsbSmmGuids.h"

namespace fuzz {

namespace {

constexpr uint64_t MessageBytes = 8;
constexpr uint64_t TableBytes = 192;      // four controller descriptors
constexpr uint64_t MessageFloor = 0x2000; // past the harness's own message
constexpr uint64_t TableFloor = 0x80000;
constexpr uint64_t MessageCeiling = TableFloor - 2 * RamGuard::Margin; // the two guards never meet
constexpr uint64_t TableCeiling = vp::VirtualPlatform::NormalRamSize - RamGuard::Margin;

// The controller table's bytes: generated from a 16-bit seed (never all
// zero, so an accepted update shows in descriptors 2 and 3), one repeated
// byte, or every byte from the input.
std::vector<uint8_t> TableContent(FuzzInput &In)
{
  switch (In.Below(4)) {
    case 2: return std::vector<uint8_t>(TableBytes, In.Byte());
    case 3: return In.Bytes(TableBytes);
    default: {
      uint32_t State = 0x9E3779B9u ^ (In.Word() * 0x85EBCA6Bu); // xorshift32: no zero state from here
      std::vector<uint8_t> Bytes(TableBytes);
      for (uint8_t &Byte : Bytes) {
        State ^= State << 13;
        State ^= State >> 17;
        State ^= State << 5;
        Byte = static_cast<uint8_t>(State >> 24);
      }
      return Bytes;
    }
  }
}

uint64_t PickCommand(FuzzInput &In)
{
  switch (In.Below(4)) {
    case 0: return 1;
    case 1: return 2;
    case 2: return In.Byte();
    default: return In.Qword();
  }
}

// Sends Value as a message placed by the input, with a size it picks (or
// no size at all), and checks that nothing beside the message changed.
void Send(FuzzPlatform &Platform, FuzzInput &In, const EFI_GUID &Guid, uint64_t Value, Findings &Found)
{
  vp::VirtualPlatform &Vp = Platform.Vp();
  const Placed Message = PlaceBuffer(In, Vp, MessageFloor, MessageCeiling, MessageBytes);
  UINTN Size = PickSize(In, Message.Address, MessageBytes);
  const bool NoSize = In.Below(16) == 15;
  if (Message.InRam) {
    std::memcpy(Vp.Ram() + Message.RamOffset, &Value, sizeof Value);
  }
  const RamGuard Guard(Vp, Message.InRam ? Message.RamOffset : MessageFloor, Message.InRam ? MessageBytes : 0);
  Vp.Smm.Communicate(Guid, reinterpret_cast<void *>(Message.Address), NoSize ? nullptr : &Size);
  Guard.Check("the message", Found);
}

void Step(FuzzPlatform &Platform, FuzzInput &In, Findings &Found)
{
  vp::VirtualPlatform &Vp = Platform.Vp();
  switch (In.Below(6)) {
    case 0: Send(Platform, In, gLegacyUsbControlGuid, PickCommand(In), Found); break;
    case 1: {
      const Placed Table = PlaceBuffer(In, Vp, TableFloor, TableCeiling, TableBytes);
      if (Table.InRam) {
        const std::vector<uint8_t> Bytes = TableContent(In);
        std::memcpy(Vp.Ram() + Table.RamOffset, Bytes.data(), Bytes.size());
      }
      const RamGuard Guard(Vp, Table.InRam ? Table.RamOffset : TableFloor, Table.InRam ? TableBytes : 0);
      Send(Platform, In, gUsbControllerUpdateGuid, Table.Address, Found);
      Guard.Check("the controller table", Found);
      break;
    }
    case 2: Platform.Control(1); break;
    case 3: Platform.Control(2); break;
    case 4: Platform.Usb().Keys("k", 0, In.Bytes(In.Below(3))); break;
    default: Platform.Host().Drain(); break;
  }
}

} // namespace

void PlayGuided(FuzzPlatform &Platform, const uint8_t *Data, size_t Size, Findings &Found)
{
  FuzzInput In(Data, Size);
  Platform.Begin({}, 1 + In.Below(4));
  Platform.Usb().AttachKeyboard("k", 0);
  PlaySteps(Platform, In, Found, [&] { Step(Platform, In, Found); });
}

} // namespace fuzz
