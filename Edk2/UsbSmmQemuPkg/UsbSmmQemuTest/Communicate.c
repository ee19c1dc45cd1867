// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  Messages to SMM through EFI_SMM_COMMUNICATION_PROTOCOL.
**/
#include "UsbSmmQemuTest.h"

#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/SmmCommunication.h>

extern EFI_GUID gLegacyUsbControlGuid;

// Header and the largest message, the report.
#define COMM_BUFFER_BYTES (OFFSET_OF(EFI_SMM_COMMUNICATE_HEADER, Data) + sizeof(USB_SMM_QEMU_REPORT))

STATIC EFI_SMM_COMMUNICATION_PROTOCOL *mCommunication;
STATIC EFI_SMM_COMMUNICATE_HEADER *mBuffer;

EFI_STATUS
CommunicateInit(
  VOID)
{
  EFI_STATUS Status;
  EFI_PHYSICAL_ADDRESS Address;

  Status = gBS->LocateProtocol(&gEfiSmmCommunicationProtocolGuid, NULL, (VOID **)&mCommunication);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  Status = gBS->AllocatePages(AllocateAnyPages, EfiRuntimeServicesData, EFI_SIZE_TO_PAGES(COMM_BUFFER_BYTES), &Address);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  mBuffer = (EFI_SMM_COMMUNICATE_HEADER *)(UINTN)Address;
  return EFI_SUCCESS;
}

STATIC
EFI_STATUS
Send(
  IN EFI_GUID *Guid,
  IN OUT VOID *Message,
  IN UINTN Bytes)
{
  EFI_STATUS Status;
  UINTN Size;

  CopyGuid(&mBuffer->HeaderGuid, Guid);
  mBuffer->MessageLength = Bytes;
  CopyMem(mBuffer->Data, Message, Bytes);
  Size = OFFSET_OF(EFI_SMM_COMMUNICATE_HEADER, Data) + Bytes;
  Status = mCommunication->Communicate(mCommunication, mBuffer, &Size);
  CopyMem(Message, mBuffer->Data, Bytes);
  return Status;
}

EFI_STATUS
SendLegacyControl(
  IN UINT64 Command)
{
  return Send(&gLegacyUsbControlGuid, &Command, sizeof(Command));
}

EFI_STATUS
RequestReport(
  IN UINT32 Request,
  OUT USB_SMM_QEMU_REPORT *Report)
{
  ZeroMem(Report, sizeof(*Report));
  Report->Request = Request;
  return Send(&gUsbSmmQemuReportGuid, Report, sizeof(*Report));
}

EFI_STATUS
ReadReport(
  OUT USB_SMM_QEMU_REPORT *Report)
{
  return RequestReport(USB_SMM_QEMU_REQUEST_REPORT, Report);
}
