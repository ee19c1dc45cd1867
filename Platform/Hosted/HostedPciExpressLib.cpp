// PCI configuration through the window at PCI_EXPRESS_BASE_ADDRESS, as the
// firmware library reaches it: a memory access at base + address.
#include "Platform/IoLib.h"
#include "Platform/PciExpressLib.h"

extern "C" {

UINT8 EFIAPI PciExpressRead8(UINTN Address) { return MmioRead8(PCI_EXPRESS_BASE_ADDRESS + Address); }
UINT16 EFIAPI PciExpressRead16(UINTN Address) { return MmioRead16(PCI_EXPRESS_BASE_ADDRESS + Address); }
UINT32 EFIAPI PciExpressRead32(UINTN Address) { return MmioRead32(PCI_EXPRESS_BASE_ADDRESS + Address); }
UINT8 EFIAPI PciExpressWrite8(UINTN Address, UINT8 Value) { return MmioWrite8(PCI_EXPRESS_BASE_ADDRESS + Address, Value); }
UINT16 EFIAPI PciExpressWrite16(UINTN Address, UINT16 Value) { return MmioWrite16(PCI_EXPRESS_BASE_ADDRESS + Address, Value); }
UINT32 EFIAPI PciExpressWrite32(UINTN Address, UINT32 Value) { return MmioWrite32(PCI_EXPRESS_BASE_ADDRESS + Address, Value); }

} // extern "C"
