// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "PchModel.h"

namespace vp {

namespace {

// Takes Width bytes out of a dword: 0x1801 at offset 1, width 1, gives 0x18. Width 4 skips the
// mask because a shift by 32 bits is undefined. Bytes past the dword's end read as 0.
uint32_t Slice(uint32_t Register32, unsigned ByteOffset, unsigned Width)
{
  const uint32_t Shifted = Register32 >> (8 * ByteOffset);
  return Width >= 4 ? Shifted : Shifted & ((1u << (8 * Width)) - 1);
}

// Replaces only the addressed bytes: writing 0x1C to 0x1801 at offset 1, width 1, has mask 0xFF00
// and gives 0x1C01.
uint32_t Merge(uint32_t Register32, unsigned ByteOffset, unsigned Width, uint32_t Value)
{
  const uint32_t Mask = (Width >= 4 ? 0xFFFFFFFFu : (1u << (8 * Width)) - 1) << (8 * ByteOffset);
  return (Register32 & ~Mask) | ((Value << (8 * ByteOffset)) & Mask);
}

} // namespace

PchModel::PchModel() = default;

uint32_t PchModel::ReadConfig(unsigned Register, unsigned Width)
{
  const unsigned Dword = Register & ~3u;
  const unsigned Byte = Register & 3u;
  switch (Dword) {
    // The count goes up once per access to a base register, whatever its width.
    case 0x40: ++BaseRegisterReads; return Slice(PmBaseRegister, Byte, Width);
    case 0x48: ++BaseRegisterReads; return Slice(GpioBaseRegister, Byte, Width);
    case 0xF0: ++BaseRegisterReads; return Slice(RcbaRegister, Byte, Width);
    case 0x94: return Slice(TrapRegister, Byte, Width);
    default: return Other.Read(Register, Width);
  }
}

void PchModel::WriteConfig(unsigned Register, unsigned Width, uint32_t Value)
{
  const unsigned Dword = Register & ~3u;
  const unsigned Byte = Register & 3u;
  switch (Dword) {
    case 0x40: PmBaseRegister = Merge(PmBaseRegister, Byte, Width, Value); return;
    case 0x48: GpioBaseRegister = Merge(GpioBaseRegister, Byte, Width, Value); return;
    case 0xF0: RcbaRegister = Merge(RcbaRegister, Byte, Width, Value); return;
    case 0x94: {
      // Enables are plain bits; status bits 8-11 clear when 1 is written.
      const uint32_t Incoming = Merge(0, Byte, Width, Value);
      const bool TouchesEnables = Byte == 0;
      // A one-byte write at 0x94 reaches the enables only and one at 0x95 the status only; a wider
      // write at 0x94 does both.
      const bool TouchesStatus = (Byte == 0 && Width >= 2) || Byte == 1;
      uint16_t Next = TrapRegister;
      if (TouchesEnables) {
        Next = static_cast<uint16_t>((Next & 0xFF00) | (Incoming & 0x00FF));
      }
      if (TouchesStatus) {
        // With 0x0103 held, a two-byte write of 0x0101 sets the enables to 0x01 and clears bit 8,
        // leaving 0x0001. Bits 12-15 stay as they were.
        Next = static_cast<uint16_t>(Next & ~(Incoming & 0x0F00));
      }
      TrapRegister = Next;
      return;
    }
    default: Other.Write(Register, Width, Value); return;
  }
}

uint32_t PchModel::ReadRcba(uint32_t Offset, unsigned Width) const
{
  if (Offset == 0x1E18) {
    return Slice(TrappedWriteData, 0, Width);
  }
  uint32_t Value = 0;
  // Bytes are put together lowest first; those beyond the region's end read as 0.
  for (unsigned i = 0; i < Width && Offset + i < RcbaSize; ++i) {
    Value |= static_cast<uint32_t>(RcbaBytes[Offset + i]) << (8 * i);
  }
  return Value;
}

void PchModel::WriteRcba(uint32_t Offset, unsigned Width, uint32_t Value)
{
  if (Offset == 0x1E18) {
    return; // the trap fills it; writes are ignored
  }
  for (unsigned i = 0; i < Width && Offset + i < RcbaSize; ++i) {
    RcbaBytes[Offset + i] = static_cast<uint8_t>(Value >> (8 * i));
  }
}

bool PchModel::ClaimsPmPort(uint16_t Port) const
{
  const uint32_t Base = PmBase();
  // The end is exclusive: base 0x1800 claims 0x1800 to 0x187F. A base of 0 claims no port.
  return Base != 0 && Port >= Base && Port < Base + PmRegionSize;
}

uint32_t PchModel::PmTimer() const
{
  const uint64_t Now = Microseconds ? Microseconds() : 0;
  // Multiplying first keeps the fraction of a tick per microsecond: one second gives 3579545. The
  // mask makes the count wrap after about 4.7 seconds.
  return static_cast<uint32_t>((Now * PmTimerHz / 1000000) & PmTimerMask);
}

uint8_t PchModel::ReadPm(uint16_t Port) const
{
  // Port must be one that ClaimsPmPort accepts, since the offset indexes PmBytes directly.
  const uint32_t Offset = Port - PmBase();
  if (Offset >= PmTimerOffset && Offset < PmTimerOffset + 4u) {
    // Each byte read takes the timer afresh, so four byte reads make one consistent count only
    // while virtual time stands still.
    return static_cast<uint8_t>(PmTimer() >> (8 * (Offset - PmTimerOffset)));
  }
  return Offset == 0x70 ? IrqGeneration : PmBytes[Offset];
}

void PchModel::WritePm(uint16_t Port, uint8_t Value)
{
  const uint32_t Offset = Port - PmBase();
  if (Offset >= PmTimerOffset && Offset < PmTimerOffset + 4u) {
    return; // the timer is read-only
  }
  if (Offset != 0x70) {
    PmBytes[Offset] = Value;
    return;
  }
  // Stored before the lines are driven, so a callback that reads the register back sees the new
  // value.
  IrqGeneration = Value;
  if (DriveIrq) {
    // Both lines are set on every write: 1 raises IRQ1 and lowers IRQ12, 2 does the reverse, and
    // other values lower both.
    DriveIrq(1, Value == 1);
    DriveIrq(12, Value == 2);
  }
}

} // namespace vp
