// SPDX-License-Identifier: BSD-2-Clause-Patent
// Loading the module as the SMM core's driver dispatcher does: the entry
// wrapper's library constructors capture the service tables, the entry
// point runs with boot services available, and boot services are gone
// once it returns.
#include "ModuleImage.h"
#include "Platform/ServicesTables.h"
#include "VirtualPlatform.h"

namespace vp {

namespace {

// Stands for the module's image handle; the module only passes it on.
uint8_t ImageHandleToken;

} // namespace

EFI_STATUS VirtualPlatform::LoadModule()
{
  ResetModuleState();
  return RunEntryPoint();
}

EFI_STATUS VirtualPlatform::RunEntryPoint()
{
  gSmst = &Smst;
  gBS = Boot.System.BootServices;
  Boot.Available = true;
  Trace({.What = TraceWhat::EntryPoint});
  const EFI_STATUS Status = RunDriverEntryPoint(&ImageHandleToken, &Boot.System);
  Boot.Available = false;
  gBS = nullptr;
  return Status;
}

} // namespace vp
