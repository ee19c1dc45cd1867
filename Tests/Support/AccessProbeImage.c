// SPDX-License-Identifier: BSD-2-Clause-Patent
// A small UEFI image for the fault-emulation tests: each case makes one
// hardware access in one instruction form, as firmware code does, and
// returns what the access gave. Built with clang for the UEFI target and
// linked with lld-link, so the tests also load a real linker's PE32+ output.
typedef unsigned char UINT8;
typedef unsigned short UINT16;
typedef unsigned int UINT32;
typedef unsigned long long UINT64;

#define EFIAPI __attribute__((ms_abi))

static UINT64 Cell = 0x1122334455667788ULL;
UINT64 *volatile CellPointer = &Cell; // needs a base relocation

UINT64 EFIAPI ProbeEntry(UINT64 Case, UINT64 Arg)
{
  UINT64 Result = 0;
  // clang-format off
  switch (Case) {
    case 0: { UINT8 V; __asm__ volatile("inb $0x61, %0" : "=a"(V)); return V; }
    case 1: { UINT8 V; __asm__ volatile("inb %w1, %0" : "=a"(V) : "d"(Arg)); return V; }
    case 2: { UINT16 V; __asm__ volatile("inw %w1, %0" : "=a"(V) : "d"(Arg)); return V; }
    case 3: { Result = ~0ULL; __asm__ volatile("inl %w1, %k0" : "+a"(Result) : "d"(Arg)); return Result; }
    case 4: { UINT32 V; __asm__ volatile("inl $0x70, %0" : "=a"(V)); return V; }
    case 5: __asm__ volatile("outb %b0, $0x80" : : "a"(Arg)); return 0;
    case 6: __asm__ volatile("outb %b0, %w1" : : "a"(Arg), "d"(0x3F8)); return 0;
    case 7: __asm__ volatile("outw %w0, %w1" : : "a"(Arg), "d"(0xCF8)); return 0;
    case 8: __asm__ volatile("outl %k0, %w1" : : "a"(Arg), "d"(0xCFC)); return 0;
    case 9: __asm__ volatile("outl %k0, $0x70" : : "a"(Arg)); return 0;
    // Memory: absolute, base + index * scale + displacement, extended
    // registers, high-byte registers, sign extension, 64-bit, moffs.
    case 10: return *(volatile UINT8 *)0x417;
    case 11: return *(volatile UINT16 *)(0x400 + Arg);
    case 12: *(volatile UINT32 *)(0x80000000ULL + Arg) = 0xA5A5A5A5u; return 0;
    case 13: { UINT64 V; __asm__ volatile("movq (%1,%2,8), %0" : "=r"(V) : "r"(0x80000000ULL), "r"(Arg)); return V; }
    case 14: __asm__ volatile("movb %%ah, 0x10(%0)" : : "r"(0x400ULL), "a"(Arg)); return 0;
    case 15: { Result = Arg; __asm__ volatile("movb 0x17(%1), %%ah" : "+a"(Result) : "r"(0x400ULL)); return Result; }
    case 16: { UINT64 V; __asm__ volatile("movsbq (%1), %0" : "=r"(V) : "r"(0x417ULL)); return V; }
    case 17: {
      register UINT64 Base __asm__("r9") = 0x400;
      register UINT64 Index __asm__("r10") = Arg;
      register UINT64 V __asm__("r13");
      __asm__ volatile("movzwl 2(%1,%2,2), %k0" : "=r"(V) : "r"(Base), "r"(Index));
      return V;
    }
    case 18: __asm__ volatile("movw $0xBEEF, (%0)" : : "r"(0x80000000ULL + Arg)); return 0;
    case 19: { UINT32 V; __asm__ volatile("movabsl 0x80000010, %0" : "=a"(V)); return V; }
    case 20: __asm__ volatile("movq %0, 0x8(%1)" : : "r"(Arg), "r"(0x80000000ULL)); return 0;
    case 21: return *CellPointer;
    case 22: __asm__ volatile("hlt"); return 0;                        // no form the platform emulates
    case 23: return *(volatile UINT64 *)0x123456789000ULL;              // neither memory nor a device
    // Traps and a hang, each at a label the map file lists, so that a test
    // knows the instruction's offset.
    case 24: __asm__ volatile(".globl ProbeInt3\nProbeInt3: int3"); return 24;
    case 25: __asm__ volatile(".globl ProbeUd2\nProbeUd2: ud2"); return 25;
    case 26: {
      UINT32 Low = 1, High = 0;
      __asm__ volatile(".globl ProbeDivide\nProbeDivide: divl %2" : "+a"(Low), "+d"(High) : "r"((UINT32)Arg));
      return Low;
    }
    case 27: __asm__ volatile(".globl ProbeSelfJump\nProbeSelfJump: jmp ProbeSelfJump"); return 27;
  }
  // clang-format on
  return ~0ULL;
}
