// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  Everything of the UEFI/PI layer in one include.
**/
#ifndef UEFI_UEFI_H_
#define UEFI_UEFI_H_

#include "UsbSmmUefi/UefiBaseType.h"
#include "UsbSmmUefi/DevicePath.h"
#include "UsbSmmUefi/SmmSystemTable.h"
#include "UsbSmmUefi/SmmCpu.h"
#include "UsbSmmUefi/SmmDispatch.h"
#include "UsbSmmUefi/DriverBinding.h"
#include "UsbSmmUefi/UsbIo.h"
#include "UsbSmmUefi/Usb2Hc.h"

#if USB_SMM_UEFI_FROM_MDEPKG
#include <Protocol/SimpleTextIn.h>
#include <Protocol/SimplePointer.h>
#else
// clang-format off
#define EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID \
  { 0x387477C1, 0x69C7, 0x11D2, { 0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B } }
#define EFI_SIMPLE_POINTER_PROTOCOL_GUID \
  { 0x31878C87, 0x0B75, 0x11D5, { 0x9A, 0x4F, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D } }
// clang-format on
#endif // USB_SMM_UEFI_FROM_MDEPKG

#endif // UEFI_UEFI_H_
