// SPDX-License-Identifier: BSD-2-Clause-Patent
// The x86-64 instructions by which firmware code reaches hardware: port I/O
// (in/out with an immediate port or DX, 8/16/32 bits) and plain moves to and
// from memory (mov, movzx, movsx, movsxd, moffs forms) with their prefixes,
// ModRM, SIB and displacement. Decoding is pure: it reads the bytes and the
// registers and says what the instruction asks of the bus; completing writes
// the bus's answer into the registers as the processor would.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vp::image {

// General registers in their encoding order: rax rcx rdx rbx rsp rbp rsi rdi
// r8 ... r15.
struct CpuRegisters {
  uint64_t Gpr[16] = {};
  uint64_t Rip = 0;
};

enum class AccessKind {
  PortIn,
  PortOut,
  MemoryLoad,
  MemoryStore
};

struct HardwareAccess {
  AccessKind Kind = AccessKind::PortIn;
  unsigned Width = 1;         // bytes on the bus: 1, 2, 4 or 8
  uint64_t Address = 0;       // port number or memory address
  unsigned Length = 0;        // bytes of the instruction
  int Register = 0;           // register written (in, loads) or read (out, stores); -1: an immediate store
  bool HighByte = false;      // AH, CH, DH or BH
  unsigned RegisterWidth = 1; // what a load writes: wider than Width for movzx/movsx
  bool SignExtend = false;
  uint64_t Immediate = 0;
};

constexpr unsigned MaxInstructionLength = 15;

// False when the bytes are not one of the forms above (or run past
// Available): the caller must not guess.
bool DecodeHardwareAccess(const uint8_t *Code, size_t Available, const CpuRegisters &Registers, HardwareAccess &Access);

// What an out or a store puts on the bus.
uint64_t StoreValue(const HardwareAccess &Access, const CpuRegisters &Registers);

// Writes a load's or an in's Value into its register (a store writes none)
// and steps RIP past the instruction.
void CompleteAccess(const HardwareAccess &Access, uint64_t Value, CpuRegisters &Registers);

} // namespace vp::image
