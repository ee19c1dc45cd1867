/** @file
  The connect and disconnect services this module stores in the core
  protocol for the bus driver.

  Not built yet: until the routing of keyboards, mice and class-driver
  devices arrives with its own change, every device is refused, so a bus
  driver that calls early gets a plain refusal and nothing is touched.
**/
#include "UsbSmmCore.h"

EFI_STATUS
EFIAPI
ConnectDevice (
  IN USB_SMM_DEVICE  *Device
  )
{
  (VOID)Device;
  return EFI_UNSUPPORTED;
}

EFI_STATUS
EFIAPI
DisconnectDevice (
  IN USB_SMM_DEVICE  *Device
  )
{
  (VOID)Device;
  return EFI_UNSUPPORTED;
}
