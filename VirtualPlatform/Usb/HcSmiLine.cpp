// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Usb/HcSmiLine.h"

#include <cstdio>

#include "Usb/EhciController.h"
#include "VirtualPlatform.h"

namespace vp {

// Turns the controllers' level-type SMI state into a series of SMIs. Check runs whenever a
// controller reports a change or an SMI exits, and keeps firing Vp.HcSmi until no controller
// asserts or a storm is declared. The hooks capture this object, so the destructor removes them,
// and the platform and controllers must outlive it.
HcSmiLine::HcSmiLine(VirtualPlatform &Platform, std::vector<EhciController *> Sources)
  : Vp(Platform), Controllers(std::move(Sources))
{
  for (EhciController *Controller : Controllers) {
    Controller->SmiChanged = [this] { Check(); };
  }
  Vp.Smm.SmiExit = [this] { Check(); };
}

HcSmiLine::~HcSmiLine()
{
  Vp.Smm.SmiExit = nullptr;
  for (EhciController *Controller : Controllers) {
    Controller->SmiChanged = nullptr;
  }
}

// Checked after every SMI, so the usual answer (none) costs no more than
// asking each controller.
bool HcSmiLine::Asserted() const
{
  for (const EhciController *Controller : Controllers) {
    if (Controller->SmiAsserted()) {
      return true;
    }
  }
  return false;
}

// What the asserting controllers hold; the same value before two SMIs in a
// row means the handler between them changed nothing.
std::vector<uint32_t> HcSmiLine::Signature() const
{
  std::vector<uint32_t> Values;
  for (const EhciController *Controller : Controllers) {
    if (Controller->SmiAsserted()) {
      Values.insert(Values.end(), {Controller->Index(), Controller->UsbLegCtlSts(), Controller->UsbSts(), Controller->UsbLegSup()});
    }
  }
  return Values;
}

std::string HcSmiLine::Describe() const
{
  for (const EhciController *Controller : Controllers) {
    if (Controller->SmiAsserted()) {
      char Text[48];
      std::snprintf(Text, sizeof Text, "hc%u usblegctlsts=0x%08x", Controller->Index(), Controller->UsbLegCtlSts());
      return Text;
    }
  }
  return "hc";
}

TraceEvent HcSmiLine::Event(TraceWhat What) const
{
  for (const EhciController *Controller : Controllers) {
    if (Controller->SmiAsserted()) {
      return {.What = What, .Controller = static_cast<int>(Controller->Index()), .Register = Controller->UsbLegCtlSts()};
    }
  }
  return {.What = What};
}

void HcSmiLine::Check()
{
  // Firing stops re-entry: a handler that clears a status bit calls Check again through
  // SmiChanged, and the loop below already covers that.
  if (Firing || Stormed() || !Vp.HcSmi || Vp.Smm.InSmm() || !Asserted()) {
    return;
  }
  Firing = true;
  std::vector<uint32_t> Before;
  unsigned Repeats = 0;
  for (unsigned Fires = 0;; ++Fires) {
    std::vector<uint32_t> Now = Signature();
    if (Now.empty()) {
      break;
    }
    // The first pass compares with an empty Before, so Repeats starts at 0 and grows only while
    // successive signatures are equal. FiresPerCheck also ends a loop whose signature keeps
    // changing.
    Repeats = Now == Before ? Repeats + 1 : 0;
    if (Repeats >= StormRepeats || Fires >= FiresPerCheck) {
      Storm = Describe();
      Vp.Trace(Event(TraceWhat::SmiStorm));
      break;
    }
    if (Vp.Tracing()) {
      Vp.Trace(Event(TraceWhat::SmiUsb));
    }
    ++FireCount;
    {
      // The inner block closes the SMI before the next signature is taken, while Firing is still
      // set.
      SmmCore::SmiScope Smi(Vp.Smm);
      Vp.HcSmi();
    }
    Before = std::move(Now);
  }
  Firing = false;
}

} // namespace vp
