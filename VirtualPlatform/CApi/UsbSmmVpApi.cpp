// SPDX-License-Identifier: BSD-2-Clause-Patent
// The C API of UsbSmmVp.h over a scenario session. No C++ exception leaves
// these functions: a C caller could not catch it.
// Caution: outside input. UsbSmmVpRun takes any string (or NULL) from a C
// program; the port and IRQ numbers may be anything a uint16_t or int holds.
#include "UsbSmmVp.h"

#include <cstdlib>
#include <iostream>
#include <memory>

#include "Image/FirmwareImage.h"
#include "LegacyHost/LegacyHost.h"
#include "Scenario/ScenarioSession.h"
#include "VirtualPlatform.h"

namespace {

std::unique_ptr<vp::scenario::Session> gSession;

bool IsIrqLine(int Irq)
{
  return Irq >= 0 && Irq < 16;
}

vp::scenario::Session *Current()
{
  return gSession.get();
}

} // namespace

extern "C" {

int UsbSmmVpCreate(void)
{
  const char *Image = std::getenv("USBSMM_VP_IMAGE");
  return UsbSmmVpCreateWithImage(Image);
}

int UsbSmmVpCreateWithImage(const char *ImagePath)
{
  try {
    gSession.reset();
    vp::image::SelectImage(ImagePath != nullptr ? ImagePath : "");
    gSession = std::make_unique<vp::scenario::Session>();
    return 0;
  } catch (const std::exception &Error) {
    std::cerr << "UsbSmmVpCreate: " << Error.what() << "\n";
    return -1;
  }
}

int UsbSmmVpRun(const char *Lines)
{
  if (Lines == nullptr) {
    std::cerr << "UsbSmmVpRun:0: no lines (NULL)\n";
    return vp::scenario::ExitUsageError;
  }
  if (Current() == nullptr && UsbSmmVpCreate() != 0) {
    return vp::scenario::ExitUsageError;
  }
  try {
    return Current()->RunText(Lines, "UsbSmmVpRun");
  } catch (const std::exception &Error) {
    std::cerr << "UsbSmmVpRun:0: " << Error.what() << "\n";
    return vp::scenario::ExitUsageError;
  }
}

uint8_t UsbSmmVpIn8(uint16_t Port)
{
  try {
    return Current() != nullptr ? Current()->Host().In(Port) : 0xFF;
  } catch (const std::exception &) {
    return 0xFF;
  }
}

void UsbSmmVpOut8(uint16_t Port, uint8_t Value)
{
  try {
    if (Current() != nullptr) {
      Current()->Host().Out(Port, Value);
    }
  } catch (const std::exception &) {
  }
}

void UsbSmmVpAdvance(uint64_t Microseconds)
{
  try {
    if (Current() != nullptr) {
      Current()->PassTime(Microseconds);
    }
  } catch (const std::exception &) {
  }
}

uint64_t UsbSmmVpNow(void)
{
  return Current() != nullptr ? Current()->Vp().Time.Now() : 0;
}

int UsbSmmVpIrqPending(int Irq)
{
  return Current() != nullptr && IsIrqLine(Irq) && Current()->Vp().Pics.Pending(static_cast<unsigned>(Irq)) ? 1 : 0;
}

void UsbSmmVpSetIrq(int Irq, int Level)
{
  if (Current() != nullptr && IsIrqLine(Irq)) {
    Current()->Vp().Pics.SetIrq(static_cast<unsigned>(Irq), Level != 0);
  }
}

void UsbSmmVpIrqBegin(int Irq)
{
  if (Current() != nullptr && IsIrqLine(Irq)) {
    Current()->Vp().Pics.Begin(static_cast<unsigned>(Irq));
  }
}

void UsbSmmVpIrqEnd(int Irq)
{
  if (Current() != nullptr && IsIrqLine(Irq)) {
    Current()->Vp().Pics.End(static_cast<unsigned>(Irq));
  }
}

// The image a create selected goes with its session: platforms made after
// this one run the linked module again.
void UsbSmmVpDestroy(void)
{
  gSession.reset();
  vp::image::SelectImage("");
}

} // extern "C"
