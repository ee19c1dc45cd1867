// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Usb/OsHandoff.h"

#include "Usb/EhciController.h"
#include "VirtualPlatform.h"

namespace vp {

namespace {

// The semaphores are bit 0 of separate bytes of USBLEGSUP, so a one-byte write to either leaves
// the other alone.
constexpr unsigned BiosOwnedByte = EhciController::UsbLegSupRegister + 2;
constexpr unsigned OsOwnedByte = EhciController::UsbLegSupRegister + 3;

} // namespace

bool OsHandoff::BiosOwned(const EhciController &Controller)
{
  return (Vp.Pci.Read(Controller.PciAddress() + BiosOwnedByte, 1) & 1) != 0;
}

OsHandoff::Result OsHandoff::Claim(const EhciController &Controller)
{
  Vp.Pci.Write(Controller.PciAddress() + OsOwnedByte, 1, 1);
  uint64_t Waited = 0;
  // Ownership is read before the limit is tested, so a release during the last step still counts.
  // A claim fails after 1000000 / 100 = 10000 steps.
  while (BiosOwned(Controller)) {
    if (Waited >= TimeoutMicroseconds) {
      return {false, Waited};
    }
    Vp.Time.Advance(StepMicroseconds);
    Waited += StepMicroseconds;
  }
  return {true, Waited};
}

void OsHandoff::Release(const EhciController &Controller)
{
  Vp.Pci.Write(Controller.PciAddress() + OsOwnedByte, 1, 0);
}

} // namespace vp
