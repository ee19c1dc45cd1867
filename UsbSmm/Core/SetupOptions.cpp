// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The setup options, read once through SETUP_QUERY_PROTOCOL while boot
  services exist. Values are compared as whole CHAR16 strings; a value
  that cannot be read counts as any other value.
**/
#include "Platform/BaseMemoryLib.h"
#include "Platform/ServicesTables.h"
#include "SetupQuery.h"
#include "UsbSmmCore.h"
#include "UsbSmmGuids.h"

SETUP_OPTIONS  gSetupOptions;

namespace {

// The option names and the values the module tells apart.
constexpr auto  mBootModeName    = Char16String (u"BootMode");
constexpr auto  mBiosValue       = Char16String (u"Bios");
constexpr auto  mUsbPortsName    = Char16String (u"UsbPorts");
constexpr auto  mAllOffValue     = Char16String (u"AllOff");
constexpr auto  mUsb3SettingName = Char16String (u"Usb3Setting");
constexpr auto  mEnabledValue    = Char16String (u"Enabled");
constexpr auto  mAutoValue       = Char16String (u"Auto");

// One element beyond the query's buffer stays NUL: a value that fills the
// buffer without a terminator then compares unequal to every option value
// the module knows, and no comparison reads past the buffer.
struct SETUP_OPTION_VALUE {
  CHAR16    Text[SetupOptionChars + 1];
};

// TRUE when Name could be read.
BOOLEAN
ReadOption (
  IN  CONST CHAR16        *Name,
  OUT SETUP_OPTION_VALUE  &Value
  )
{
  ZeroMem (&Value, sizeof (Value));
  return QuerySetupOption (Name, Value.Text) == EFI_SUCCESS;
}

BOOLEAN
ValueIs (
  IN CONST SETUP_OPTION_VALUE  &Value,
  IN CONST CHAR16              *Expected
  )
{
  return StrCmp (Value.Text, Expected) == 0;
}

} // namespace

EFI_STATUS
QuerySetupOption (
  IN  CONST CHAR16  *Name,
  OUT CHAR16        *Buffer
  )
{
  SETUP_QUERY_PROTOCOL *SetupQuery = NULL;
  EFI_STATUS           Status      = gBS->LocateProtocol (&gSetupQueryProtocolGuid, NULL, (VOID **)&SetupQuery);

  if (EFI_ERROR (Status) || (SetupQuery == NULL)) {
    return EFI_ERROR (Status) ? Status : EFI_NOT_FOUND;
  }
  UINT16 Size = SetupOptionBufferSize;
  return SetupQuery->GetOption (SetupQuery, &gSetupOptionsGuid, Name, 0, &Size, Buffer);
}

BOOLEAN
IsBiosBootMode (
  VOID
  )
{
  SETUP_OPTION_VALUE Value;

  return ReadOption (mBootModeName.Text, Value) && ValueIs (Value, mBiosValue.Text);
}

VOID
ReadUsbPortsOption (
  VOID
  )
{
  SETUP_OPTION_VALUE Value;

  gSetupOptions.UsbPortsAllOff = 0;
  if (ReadOption (mUsbPortsName.Text, Value) && ValueIs (Value, mAllOffValue.Text)) {
    gSetupOptions.UsbPortsAllOff = 1;
  }
}

VOID
ReadUsb3SettingOption (
  VOID
  )
{
  SETUP_OPTION_VALUE Value;

  gSetupOptions.Usb3Setting = Usb3SettingOther;
  if (!ReadOption (mUsb3SettingName.Text, Value)) {
    return;
  }
  if (ValueIs (Value, mEnabledValue.Text)) {
    gSetupOptions.Usb3Setting = Usb3SettingEnabled;
  } else if (ValueIs (Value, mAutoValue.Text)) {
    gSetupOptions.Usb3Setting = Usb3SettingAuto;
  }
}
