// SPDX-License-Identifier: BSD-2-Clause-Patent
// Hostile software SMIs: 0x25 (and other values) from any processor with
// any EAX/EBX/ECX/EBP/EDI, EDI aimed at SMRAM, its edges, normal RAM and
// the ends of the address space, and any answer from the sibling; starts,
// stops and hand-offs between them. A request whose buffer fails the SMRAM
// check reaches nobody and changes no register; no other processor's
// registers ever change.
#include "FuzzInput.h"
#include "FuzzTargets.h"
#include "HostileAddresses.h"

namespace fuzz {

namespace {

constexpr uint8_t SwSmiUsbService = 0x25;

uint64_t PickEdi(FuzzInput &In, const vp::VirtualPlatform &Vp)
{
  const uint64_t Smram = Vp.SmramBase();
  switch (In.Below(6)) {
    case 0: return Smram + (In.Dword() % vp::VirtualPlatform::SmramSize);
    case 1: return Smram - 1 - In.Below(4);
    case 2: return Vp.RamAddress(vp::VirtualPlatform::NormalRamSize) - In.Below(64);
    case 3: return In.Below(2) == 0 ? 0 : 0xFFFFFFFF;
    case 4: return In.Dword();
    default: return Vp.RamAddress(In.Dword() % vp::VirtualPlatform::NormalRamSize);
  }
}

bool SameRegisters(const vp::SaveState &A, const vp::SaveState &B)
{
  return A.Rax == B.Rax && A.Rbx == B.Rbx && A.Rcx == B.Rcx && A.Rbp == B.Rbp && A.Rdi == B.Rdi;
}

void SoftwareSmi(FuzzPlatform &Platform, FuzzInput &In, Findings &Found)
{
  vp::VirtualPlatform &Vp = Platform.Vp();
  const unsigned Cpu = In.Below(Vp.Cpus.Count());
  vp::SaveState &State = Vp.Cpus[Cpu];
  State.Rax = In.Below(2) == 0 ? In.Dword() : In.Qword();
  State.Rbx = In.Dword();
  State.Rcx = In.Dword();
  State.Rbp = In.Dword();
  State.Rdi = PickEdi(In, Vp);
  Vp.SwService.Answer = In.Below(4) == 0 ? 0 : In.Word();
  const uint8_t Command = In.Below(8) == 0 ? In.Byte() : SwSmiUsbService;
  const uint8_t Function = In.Byte();
  State.Rax = (State.Rax & ~0xFFull) | Command; // "out 0xB2, al": AL holds the command

  // The buffer the module must check: 2 * (CX - (AX high + BX)) bytes at
  // EDI, in 64-bit arithmetic.
  const uint64_t AxHigh = (State.Rax >> 16) & 0xFFFF;
  const uint64_t Length = 2 * ((State.Rcx & 0xFFFF) - (AxHigh + (State.Rbx & 0xFFFF)));
  const bool Refused = !Vp.IsOutsideSmram(State.Rdi & 0xFFFFFFFF, Length);

  std::vector<vp::SaveState> Before;
  for (unsigned Index = 0; Index < Vp.Cpus.Count(); ++Index) {
    Before.push_back(Vp.Cpus[Index]);
  }
  const size_t Calls = Vp.SwService.Calls.size();
  Vp.SoftwareSmi(Cpu, Command, Function);

  for (unsigned Index = 0; Index < Vp.Cpus.Count(); ++Index) {
    if (Index != Cpu && !SameRegisters(Vp.Cpus[Index], Before[Index])) {
      Found.push_back("software SMI of cpu " + std::to_string(Cpu) + " changed cpu " + std::to_string(Index));
    }
  }
  if (Refused || Command != SwSmiUsbService) {
    if (!SameRegisters(Vp.Cpus[Cpu], Before[Cpu])) {
      Found.push_back("a refused software SMI changed the caller's registers");
    }
    if (Vp.SwService.Calls.size() != Calls) {
      Found.push_back("a refused software SMI reached the sibling");
    }
  }
  if ((Vp.Cpus[Cpu].Rax >> 16) != (Before[Cpu].Rax >> 16)) {
    Found.push_back("a software SMI changed bits 16-63 of the caller's RAX");
  }
}

void Step(FuzzPlatform &Platform, FuzzInput &In, Findings &Found)
{
  switch (In.Below(12)) {
    case 0: Platform.Control(1); break;
    case 1: Platform.Control(2); break;
    case 2: Platform.Usb().OsClaim(In.Below(2)); break;
    case 3: Platform.Usb().OsRelease(In.Below(2)); break;
    default: SoftwareSmi(Platform, In, Found); break;
  }
}

} // namespace

void PlaySwSmi(FuzzPlatform &Platform, const uint8_t *Data, size_t Size, Findings &Found)
{
  FuzzInput In(Data, Size);
  Platform.Begin();
  Platform.Control(1);
  PlaySteps(Platform, In, Found, [&] { Step(Platform, In, Found); });
}

} // namespace fuzz
