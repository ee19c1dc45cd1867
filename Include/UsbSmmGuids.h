// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The GUIDs the module uses. Defined once, in UsbSmm/Core/UsbSmmGuids.cpp.
**/
#ifndef USB_SMM_GUIDS_H_
#define USB_SMM_GUIDS_H_

#include "UsbSmmUefi/Uefi.h"

// Declares the GUID objects the sources share, so that each refers to one definition by address;
// they are not const because table calls such as SmmLocateProtocol take a plain EFI_GUID pointer.
extern EFI_GUID  gUsbSmmCoreProtocolGuid;          // FA3612E8-72FA-46AE-8360-62390D3DD973
extern EFI_GUID  gLegacyUsbControlGuid;            // 44F7364F-B4BF-4BC3-83A2-58237C23EE34
extern EFI_GUID  gUsbControllerUpdateGuid;         // 5D68AADC-DCE6-4FB8-8D77-3DA312C2D19A
extern EFI_GUID  gUsbPlatformPolicyProtocolGuid;   // E340302E-BE77-4018-9F83-F786DE98299B
extern EFI_GUID  gSetupQueryProtocolGuid;          // 85A3C2A8-0B8A-41D9-9153-1447AC375EFF
extern EFI_GUID  gSetupOptionsGuid;                // DB4B9AA9-459A-488C-A3E6-07E63CF20308
// MdePkg's own headers declare the gEfi names too, so the type here has to stay plain EFI_GUID to
// match them.
extern EFI_GUID  gEfiSmmCpuProtocolGuid;
extern EFI_GUID  gEfiSmmUsbDispatch2ProtocolGuid;
extern EFI_GUID  gEfiSmmSwDispatch2ProtocolGuid;
extern EFI_GUID  gEfiSmmIoTrapDispatch2ProtocolGuid;
extern EFI_GUID  gEfiUsbIoProtocolGuid;
extern EFI_GUID  gEfiUsb2HcProtocolGuid;
extern EFI_GUID  gEfiSimpleTextInProtocolGuid;
extern EFI_GUID  gEfiSimplePointerProtocolGuid;

#endif // USB_SMM_GUIDS_H_
