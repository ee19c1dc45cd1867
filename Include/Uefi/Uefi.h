/** @file
  Everything of the UEFI/PI layer in one include.
**/
#ifndef UEFI_UEFI_H_
#define UEFI_UEFI_H_

#include "Uefi/UefiBaseType.h"
#include "Uefi/DevicePath.h"
#include "Uefi/SmmSystemTable.h"
#include "Uefi/SmmCpu.h"

#endif // UEFI_UEFI_H_
