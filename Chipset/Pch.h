// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The PCH services the 8042 emulation rests on: the port 0x60/0x64 traps and
  their status, interrupt generation toward the host's interrupt controller,
  the I/O trap's trapped-write data, and the base addresses behind them.
**/
#ifndef CHIPSET_PCH_H_
#define CHIPSET_PCH_H_

#include "UsbSmmUefi/UefiBaseType.h"
#include "Platform/IoLib.h"
#include "Platform/PciExpressLib.h"

// LPC bridge: bus 0, device 31, function 0.
#define PCH_LPC_ADDRESS(Register)  PCI_EXPRESS_LIB_ADDRESS (0, 31, 0, Register)

enum : UINTN {
  PchLpcPmAcpiBaseRegister = 0x40,   // PM/ACPI I/O base, bit 0 is the I/O space indicator
  PchLpcGpioBaseRegister   = 0x48,   // GPIO base, bit 0 likewise
  PchLpcKbcTrapRegister    = 0x94,   // port 0x60/0x64 trap enables (low byte) and status (high byte)
  PchLpcKbcTrapStatusByte  = 0x95,   // writing 1 to bit k clears status bit 8 + k of register 0x94
  PchLpcRcbaRegister       = 0xF0,   // root complex base address, bit 0 is the enable
};

enum : UINT16 {
  PchTrapReadPort60   = 0x0001,
  PchTrapWritePort60  = 0x0002,
  PchTrapReadPort64   = 0x0004,
  PchTrapWritePort64  = 0x0008,
  PchTrapCompanion    = 0x0020,     // switched together with the four enables
  PchTrapEnableMask   = 0x002F,
  PchTrapStatusShift  = 8,
  PchTrapKindBits     = 0x000F,
};

enum : UINTN {
  PchRcbaTrappedWriteData = 0x1E18,  // data of the last write caught by the I/O trap
  PchPmKbcIrqGeneration   = 0x70,    // 1 = IRQ1, 2 = IRQ12, 0 = neither
  PchPmTimer              = 0x08,    // ACPI power-management timer, PM base + 0x08
};

// The ACPI PM timer counts at 3.579545 MHz in 24 bits and wraps after about
// 4.7 s; differences are taken modulo its width.
constexpr UINT32  PchPmTimerMask        = 0xFFFFFF;
constexpr UINT32  PchPmTimerHz          = 3579545;
constexpr UINT32  PchPmTimerTicksPerMs  = 3580;      // 3579.545, rounded up

enum : UINT8 {
  PchKbcIrqNone  = 0,
  PchKbcIrq1     = 1,
  PchKbcIrq12    = 2,
};

// Trap kinds reported by PchGetKbcTrapKind.
enum : UINT8 {
  KbcTrapStatusRead   = 0x89,   // read of port 0x64
  KbcTrapCommandWrite = 0x8A,   // write of port 0x64
  KbcTrapDataRead     = 0x8B,   // read of port 0x60
  KbcTrapDataWrite    = 0x8C,   // write of port 0x60
};

typedef enum {
  PchBaseTypeRcba   = 0,
  PchBaseTypeGpio   = 1,
  PchBaseTypePmAcpi = 2,
  PchBaseMax        = 3
} PCH_BASE_TYPE;

// Base addresses, read from the LPC bridge until they give a non-zero value.
struct PCH_BASE_CACHE {
  UINT32    PchRcba        = 0;
  UINT32    PchGpioBase    = 0;
  UINT32    PchPmAcpiBase  = 0;
  UINT32    PchKbcIrqPort  = 0;     // the PM interrupt-generation port, once the PM base is known
  UINT32    PchPmTimerPort = 0;     // the PM timer's port, likewise
};

extern PCH_BASE_CACHE  gPchBaseCache;

constexpr UINT32  PchRcbaSize = 0x4000;   // the chipset registers RCBA decodes: 16 KiB

/**
  TRUE when [Base, Base + Size) touches the PCH's own registers at RCBA.
  The base is read as PchGetBase reads it; a platform that has not set it
  (0) has no such registers to protect, and that is no failure here.
**/
BOOLEAN
PchRegistersOverlap (
  IN UINT64  Base,
  IN UINT64  Size
  );

// Stores the requested base in *Data32, reading the LPC register only while
// its cached value is 0.
// @retval EFI_SUCCESS            *Data32 holds a non-zero base.
// @retval EFI_DEVICE_ERROR       the register reads 0; *Data32 is 0.
// @retval EFI_UNSUPPORTED        PchBaseType is not a base; *Data32 is 0.
// @retval EFI_INVALID_PARAMETER  Data32 is NULL; nothing stored.
EFI_STATUS PchGetBase (UINT32 *Data32, PCH_BASE_TYPE PchBaseType);
// The port at Offset in the PM region, kept in *Cache once the PM base is
// known, so that a port used on every byte is worked out once.
// @retval EFI_SUCCESS       *Cache holds the port.
// @retval EFI_DEVICE_ERROR  the PM base cannot be had (asserted); *Cache stays 0.
EFI_STATUS PchCachePmPort (UINT32 *Cache, UINT32 Offset);
// Reports the one enabled trapped access in *InterruptType (left as it was
// for none or several) and acknowledges every enabled one.
EFI_STATUS PchGetKbcTrapKind (UINT8 *InterruptType);
// Turn the four port 0x60/0x64 traps (and their companion bit) on or off.
EFI_STATUS PchEnableKbcTraps ();
EFI_STATUS PchDisableKbcTraps ();
// Drive IRQ1, IRQ12 or neither through the PM interrupt-generation port;
// nothing is written when the PM base cannot be had.
// Inline once the port is known: the data path raises and lowers on every
// byte; PchWriteKbcIrqGeneration works the port out first.
EFI_STATUS PchWriteKbcIrqGeneration (UINT8 Value);

inline EFI_STATUS
PchKbcIrqGeneration (UINT8 Value)
{
  if (gPchBaseCache.PchKbcIrqPort == 0) {
    return PchWriteKbcIrqGeneration (Value);
  }
  IoWrite8 (gPchBaseCache.PchKbcIrqPort, Value);
  return EFI_SUCCESS;
}

inline EFI_STATUS
PchRaiseIrq1 ()
{
  return PchKbcIrqGeneration (PchKbcIrq1);
}

inline EFI_STATUS
PchRaiseIrq12 ()
{
  return PchKbcIrqGeneration (PchKbcIrq12);
}

inline EFI_STATUS
PchLowerKbcIrq ()
{
  return PchKbcIrqGeneration (PchKbcIrqNone);
}

// *Ticks := the PM timer's count (24 bits). EFI_DEVICE_ERROR, *Ticks 0, when
// the PM base cannot be had.
EFI_STATUS PchReadPmTimer (UINT32 *Ticks);
// *Data := the data of the last write caught by the I/O trap, 0 when the
// RCBA cannot be had.
EFI_STATUS PchReadTrappedWriteData (UINT32 *Data);
// The USB3 step of an operating-system hand-off: none on this PCH.
EFI_STATUS PchUsb3HandoffHook ();

#endif // CHIPSET_PCH_H_
