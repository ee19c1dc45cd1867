// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The GUIDs the module uses.
**/
#include "UsbSmmCoreProtocol.h"
#include "UsbSmmGuids.h"

// Gives each GUID one named object with storage, so that other code can pass its address to
// services that match a GUID by its 16-byte value, not by where it is stored.
EFI_GUID  gUsbSmmCoreProtocolGuid        = USB_SMM_CORE_PROTOCOL_GUID;
// From here to gSetupOptionsGuid the values are spelled out as literals: a wrong digit still
// compiles, but the GUID then no longer matches code that uses the old value.
EFI_GUID  gLegacyUsbControlGuid          = { 0x44F7364F, 0xB4BF, 0x4BC3, { 0x83, 0xA2, 0x58, 0x23, 0x7C, 0x23, 0xEE, 0x34 } };
EFI_GUID  gUsbControllerUpdateGuid       = { 0x5D68AADC, 0xDCE6, 0x4FB8, { 0x8D, 0x77, 0x3D, 0xA3, 0x12, 0xC2, 0xD1, 0x9A } };
EFI_GUID  gUsbPlatformPolicyProtocolGuid = { 0xE340302E, 0xBE77, 0x4018, { 0x9F, 0x83, 0xF7, 0x86, 0xDE, 0x98, 0x29, 0x9B } };
EFI_GUID  gSetupQueryProtocolGuid        = { 0x85A3C2A8, 0x0B8A, 0x41D9, { 0x91, 0x53, 0x14, 0x47, 0xAC, 0x37, 0x5E, 0xFF } };
EFI_GUID  gSetupOptionsGuid              = { 0xDB4B9AA9, 0x459A, 0x488C, { 0xA3, 0xE6, 0x07, 0xE6, 0x3C, 0xF2, 0x03, 0x08 } };
// The standard macros from here on expand to braced lists, which can initialize an object but have
// no address themselves.
EFI_GUID  gEfiSmmCpuProtocolGuid             = EFI_SMM_CPU_PROTOCOL_GUID;
EFI_GUID  gEfiSmmUsbDispatch2ProtocolGuid    = EFI_SMM_USB_DISPATCH2_PROTOCOL_GUID;
EFI_GUID  gEfiSmmSwDispatch2ProtocolGuid     = EFI_SMM_SW_DISPATCH2_PROTOCOL_GUID;
EFI_GUID  gEfiSmmIoTrapDispatch2ProtocolGuid = EFI_SMM_IO_TRAP_DISPATCH2_PROTOCOL_GUID;
EFI_GUID  gEfiUsbIoProtocolGuid              = EFI_USB_IO_PROTOCOL_GUID;
EFI_GUID  gEfiUsb2HcProtocolGuid             = EFI_USB2_HC_PROTOCOL_GUID;
EFI_GUID  gEfiSimpleTextInProtocolGuid       = EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID;
EFI_GUID  gEfiSimplePointerProtocolGuid      = EFI_SIMPLE_POINTER_PROTOCOL_GUID;
