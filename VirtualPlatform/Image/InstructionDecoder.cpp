// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Image/InstructionDecoder.h"

namespace vp::image {

namespace {

// Turns one x86-64 instruction into a description of its bus access, and later applies the outcome
// to the registers. DecodeHardwareAccess collects the prefixes and hands the opcode to the port,
// absolute-address or ModRM decoder. They share one Cursor, so the bytes taken at the end are the
// instruction's length. StoreValue then gives the value of a write, and CompleteAccess finishes
// either direction; it must run once per access, since it also advances RIP. Decoding itself
// leaves the registers unchanged.
constexpr int Rax = 0;
constexpr int Rdx = 2;

// Rex stays 0 when there is no REX prefix, as a real one is 0x40 to 0x4F. R, X and B give 8 or 0,
// ready to be ORed onto a 3-bit register field: REX 0x44 with reg 1 selects r9.
struct Prefixes {
  bool OperandSize = false; // 0x66
  bool AddressSize = false; // 0x67
  uint8_t Rex = 0;
  bool W() const { return (Rex & 8) != 0; }
  unsigned R() const { return (Rex & 4) ? 8 : 0; }
  unsigned X() const { return (Rex & 2) ? 8 : 0; }
  unsigned B() const { return (Rex & 1) ? 8 : 0; }
};

// Limit is the smaller of the readable bytes and the longest legal instruction, so reading neither
// leaves the code nor accepts an overlong encoding.
class Cursor {
public:
  Cursor(const uint8_t *Code, size_t Available)
    : Code(Code), Limit(Available < MaxInstructionLength ? Available : MaxInstructionLength) {}
  bool Take(uint8_t &Byte)
  {
    if (At >= Limit) {
      return false;
    }
    Byte = Code[At++];
    return true;
  }
  bool TakeSigned(unsigned Bytes, int64_t &Value)
  {
    uint64_t Raw = 0;
    if (!TakeUnsigned(Bytes, Raw)) {
      return false;
    }
    // Moves the value's top bit to bit 63 so that the arithmetic shift back copies it down: the
    // byte 0xF0 shifts by 56 and becomes -16. Bytes must be 1 to 8, as 0 would shift by 64.
    const unsigned Shift = 64 - 8 * Bytes;
    Value = static_cast<int64_t>(Raw << Shift) >> Shift;
    return true;
  }
  bool TakeUnsigned(unsigned Bytes, uint64_t &Value)
  {
    Value = 0;
    for (unsigned i = 0; i < Bytes; ++i) {
      uint8_t Byte;
      if (!Take(Byte)) {
        return false;
      }
      Value |= static_cast<uint64_t>(Byte) << (8 * i);
    }
    return true;
  }
  unsigned Taken() const { return At; }

private:
  const uint8_t *Code;
  size_t Limit;
  unsigned At = 0;
};

// The memory operand of a ModRM byte; RIP-relative operands need the
// instruction's full length, so the caller finishes them.
struct MemoryOperand {
  unsigned Reg = 0; // the ModRM reg field with REX.R
  uint64_t Address = 0;
  bool RipRelative = false;
};

// Leaves the effective address in Operand, except for a RIP-relative operand, where Address holds
// the displacement alone. Bytes must be taken in the order ModRM, SIB, displacement.
bool DecodeModRm(Cursor &In, const Prefixes &P, const CpuRegisters &Registers, MemoryOperand &Operand)
{
  uint8_t ModRm;
  if (!In.Take(ModRm)) {
    return false;
  }
  const unsigned Mod = ModRm >> 6;
  const unsigned Rm = ModRm & 7;
  Operand.Reg = ((ModRm >> 3) & 7) | P.R();
  if (Mod == 3) {
    return false; // a register operand touches no memory
  }
  uint64_t Address = 0;
  bool NoBase = false;
  if (Rm == 4) {
    uint8_t Sib;
    if (!In.Take(Sib)) {
      return false;
    }
    const unsigned Index = ((Sib >> 3) & 7) | P.X();
    const unsigned Base = (Sib & 7) | P.B();
    // Index 4 means no index, but only with REX.X clear; with it set the number is 12 and r12 is a
    // valid index. SIB 0x4B gives rbx + rcx * 2.
    if (Index != 4) {
      Address += Registers.Gpr[Index] << (Sib >> 6);
    }
    // Only the low three bits are compared, so r13 with REX.B counts as no base as well; a 32-bit
    // displacement takes its place.
    NoBase = Mod == 0 && (Sib & 7) == 5;
    if (!NoBase) {
      Address += Registers.Gpr[Base];
    }
  } else if (Mod == 0 && Rm == 5) {
    Operand.RipRelative = true;
  } else {
    Address += Registers.Gpr[Rm | P.B()];
  }
  int64_t Displacement = 0;
  const unsigned DisplacementBytes = Mod == 1 ? 1 : ((Mod == 2 || NoBase || Operand.RipRelative) ? 4 : 0);
  if (DisplacementBytes != 0 && !In.TakeSigned(DisplacementBytes, Displacement)) {
    return false;
  }
  // Unsigned wraparound makes negative displacements work: 0x1000 with -16 gives 0xFF0.
  Operand.Address = Address + static_cast<uint64_t>(Displacement);
  return true;
}

// The width of a full-size operand: 16, 32 or 64 bits.
unsigned OperandWidth(const Prefixes &P)
{
  // REX.W wins when the 0x66 prefix is present too.
  return P.W() ? 8 : (P.OperandSize ? 2 : 4);
}

// An 8-bit register: without REX, 4-7 name AH, CH, DH, BH.
void ByteRegister(unsigned Reg, const Prefixes &P, HardwareAccess &Access)
{
  // The mere presence of a REX prefix, even 0x40, makes 4-7 mean SPL, BPL, SIL and DIL. Without
  // one, Reg 5 is CH, stored as register 1 with HighByte set.
  Access.HighByte = P.Rex == 0 && Reg >= 4 && Reg < 8;
  Access.Register = static_cast<int>(Access.HighByte ? Reg - 4 : Reg);
}

bool DecodePort(uint8_t Opcode, Cursor &In, const Prefixes &P, const CpuRegisters &Registers, HardwareAccess &Access)
{
  const bool Immediate = (Opcode & 0x08) == 0; // E4-E7 carry the port; EC-EF use DX
  // The opcode bits choose the form: 0xEF has bit 3 set (port in DX), bit 1 set (out) and bit 0
  // set (4 bytes, or 2 after 0x66).
  Access.Kind = (Opcode & 0x02) == 0 ? AccessKind::PortIn : AccessKind::PortOut;
  Access.Width = (Opcode & 0x01) == 0 ? 1 : (P.OperandSize ? 2 : 4);
  Access.RegisterWidth = Access.Width;
  Access.Register = Rax;
  if (Immediate) {
    uint64_t Port;
    if (!In.TakeUnsigned(1, Port)) {
      return false;
    }
    Access.Address = Port;
  } else {
    Access.Address = Registers.Gpr[Rdx] & 0xFFFF;
  }
  return true;
}

// Fills all of Access but Address and Length, which the caller sets once the immediate bytes have
// been taken as well.
bool DecodeMove(uint8_t Opcode, Cursor &In, const Prefixes &P, const CpuRegisters &Registers, HardwareAccess &Access,
                MemoryOperand &Operand)
{
  bool Wide = false; // 0F two-byte opcodes
  if (Opcode == 0x0F) {
    if (!In.Take(Opcode)) {
      return false;
    }
    Wide = true;
  }
  if (Wide && (Opcode == 0xB6 || Opcode == 0xB7 || Opcode == 0xBE || Opcode == 0xBF)) {
    // movzx / movsx r, r/m8 or r/m16
    if (!DecodeModRm(In, P, Registers, Operand)) {
      return false;
    }
    Access.Kind = AccessKind::MemoryLoad;
    Access.Width = (Opcode & 1) ? 2 : 1;
    Access.RegisterWidth = OperandWidth(P);
    Access.SignExtend = Opcode >= 0xBE;
    Access.Register = static_cast<int>(Operand.Reg);
    return true;
  }
  if (Wide) {
    return false;
  }
  switch (Opcode) {
    case 0x88: // mov r/m8, r8
    case 0x8A: // mov r8, r/m8
      if (!DecodeModRm(In, P, Registers, Operand)) {
        return false;
      }
      Access.Kind = Opcode == 0x88 ? AccessKind::MemoryStore : AccessKind::MemoryLoad;
      Access.Width = Access.RegisterWidth = 1;
      ByteRegister(Operand.Reg, P, Access);
      return true;
    case 0x89: // mov r/m, r
    case 0x8B: // mov r, r/m
      if (!DecodeModRm(In, P, Registers, Operand)) {
        return false;
      }
      Access.Kind = Opcode == 0x89 ? AccessKind::MemoryStore : AccessKind::MemoryLoad;
      Access.Width = Access.RegisterWidth = OperandWidth(P);
      Access.Register = static_cast<int>(Operand.Reg);
      return true;
    case 0x63: // movsxd r64, r/m32
      // Only the REX.W form is accepted, which is why the register width below is fixed at 8.
      if (!P.W() || !DecodeModRm(In, P, Registers, Operand)) {
        return false;
      }
      Access.Kind = AccessKind::MemoryLoad;
      Access.Width = 4;
      Access.RegisterWidth = 8;
      Access.SignExtend = true;
      Access.Register = static_cast<int>(Operand.Reg);
      return true;
    case 0xC6:   // mov r/m8, imm8
    case 0xC7: { // mov r/m, imm16/imm32 (sign-extended to 64)
      // The reg field extends the opcode here, and only 0 means mov; the mask drops REX.R, which
      // has no part in that choice.
      if (!DecodeModRm(In, P, Registers, Operand) || (Operand.Reg & 7) != 0) {
        return false;
      }
      Access.Kind = AccessKind::MemoryStore;
      Access.Width = Opcode == 0xC6 ? 1 : OperandWidth(P);
      Access.Register = -1;
      int64_t Value;
      // An 8-byte store still carries only 4 immediate bytes: FF FF FF FF with REX.W stores 64 one
      // bits.
      if (!In.TakeSigned(Access.Width == 8 ? 4 : Access.Width, Value)) {
        return false;
      }
      Access.Immediate = static_cast<uint64_t>(Value);
      return true;
    }
    default:
      return false;
  }
}

// A0-A3: mov between the accumulator and a 64-bit absolute address.
bool DecodeAbsolute(uint8_t Opcode, Cursor &In, const Prefixes &P, HardwareAccess &Access)
{
  uint64_t Address;
  // The address follows the opcode directly, without ModRM, and the 0x67 prefix shortens it to 4
  // bytes.
  if (!In.TakeUnsigned(P.AddressSize ? 4 : 8, Address)) {
    return false;
  }
  Access.Kind = Opcode < 0xA2 ? AccessKind::MemoryLoad : AccessKind::MemoryStore;
  Access.Width = Access.RegisterWidth = (Opcode & 1) == 0 ? 1 : OperandWidth(P);
  Access.Register = Rax;
  Access.Address = Address;
  return true;
}

uint64_t Mask(unsigned Width)
{
  // Width 8 has its own case because shifting a 64-bit value by 64 is undefined.
  return Width >= 8 ? ~0ULL : (1ULL << (8 * Width)) - 1;
}

} // namespace

bool DecodeHardwareAccess(const uint8_t *Code, size_t Available, const CpuRegisters &Registers, HardwareAccess &Access)
{
  Access = HardwareAccess{};
  Cursor In(Code, Available);
  Prefixes P;
  uint8_t Byte;
  for (;;) {
    if (!In.Take(Byte)) {
      return false;
    }
    if (Byte == 0x66) {
      P.OperandSize = true;
    } else if (Byte == 0x67) {
      P.AddressSize = true;
    } else if (Byte == 0x2E || Byte == 0x3E || Byte == 0x26 || Byte == 0x36) {
      // segment overrides without effect in 64-bit mode
    } else {
      break; // FS/GS, LOCK and REP forms are not emulated
    }
  }
  // A REX prefix counts only directly before the opcode, so it is looked for after the other
  // prefixes have ended.
  if ((Byte & 0xF0) == 0x40) {
    P.Rex = Byte;
    if (!In.Take(Byte)) {
      return false;
    }
  }
  bool Known;
  MemoryOperand Operand;
  if ((Byte >= 0xE4 && Byte <= 0xE7) || (Byte >= 0xEC && Byte <= 0xEF)) {
    Known = DecodePort(Byte, In, P, Registers, Access);
  } else if (Byte >= 0xA0 && Byte <= 0xA3) {
    Known = DecodeAbsolute(Byte, In, P, Access);
  } else {
    Known = DecodeMove(Byte, In, P, Registers, Access, Operand);
    if (Known) {
      // RIP-relative addresses count from the next instruction, so this waits for the full length.
      // With RIP 0x1000, a 10-byte instruction and displacement 0x20, the address is 0x102A.
      Access.Address = Operand.RipRelative ? Registers.Rip + In.Taken() + Operand.Address : Operand.Address;
    }
  }
  if (!Known) {
    return false;
  }
  if (P.AddressSize && (Access.Kind == AccessKind::MemoryLoad || Access.Kind == AccessKind::MemoryStore)) {
    Access.Address &= 0xFFFFFFFFULL;
  }
  Access.Length = In.Taken();
  return true;
}

uint64_t StoreValue(const HardwareAccess &Access, const CpuRegisters &Registers)
{
  if (Access.Register < 0) {
    return Access.Immediate & Mask(Access.Width);
  }
  const uint64_t Value = Registers.Gpr[Access.Register];
  return (Access.HighByte ? Value >> 8 : Value) & Mask(Access.Width);
}

void CompleteAccess(const HardwareAccess &Access, uint64_t Value, CpuRegisters &Registers)
{
  // RIP advances for writes as well, before the early return; otherwise the same instruction would
  // fault again.
  Registers.Rip += Access.Length;
  if (Access.Kind == AccessKind::PortOut || Access.Kind == AccessKind::MemoryStore) {
    return;
  }
  Value &= Mask(Access.Width);
  // A byte load of 0x80 has its sign bit set and becomes 0xFFFFFFFFFFFFFF80; a 4-byte register
  // width then trims it to 0xFFFFFF80.
  if (Access.SignExtend && (Value >> (8 * Access.Width - 1)) != 0) {
    Value |= ~Mask(Access.Width);
  }
  // Register is never -1 here: the decoder uses that only for immediate stores, which have
  // returned above.
  uint64_t &Target = Registers.Gpr[Access.Register];
  if (Access.HighByte) {
    Target = (Target & ~0xFF00ULL) | ((Value & 0xFF) << 8);
  } else if (Access.RegisterWidth >= 4) {
    Target = Value & Mask(Access.RegisterWidth); // a 32-bit write clears the upper half
  } else {
    // Writes of 8 and 16 bits keep the rest of the register, unlike 32-bit ones.
    Target = (Target & ~Mask(Access.RegisterWidth)) | (Value & Mask(Access.RegisterWidth));
  }
}

} // namespace vp::image
