// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "HostileInvariants.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Kbc.h"
#include "KbcIrqInvariant.h"

namespace fuzz {

namespace {

constexpr uint8_t GuardByte = 0xC5;

std::string Hex(unsigned Value)
{
  char Text[16];
  std::snprintf(Text, sizeof Text, "0x%02x", Value);
  return Text;
}

bool AuxSource(uint8_t Source)
{
  return Source == KbcSourceAuxReply || Source == KbcSourceAuxData;
}

void CheckOutputBuffer(Findings &Out)
{
  const bool Full = (gKbc.KbcStatus & KbcStatusOutputFull) != 0;
  if (!Full) {
    return;
  }
  if (gKbc.KbcOutputSource == KbcSourceNone) {
    Out.push_back("status " + Hex(gKbc.KbcStatus) + " claims a byte that no queue loaded");
  } else if (((gKbc.KbcStatus & KbcStatusAuxData) != 0) != AuxSource(gKbc.KbcOutputSource)) {
    Out.push_back("status " + Hex(gKbc.KbcStatus) + " names the wrong side for source " + Hex(gKbc.KbcOutputSource));
  }
}

void CheckIrq(FuzzPlatform &Platform, Findings &Out)
{
  if (!CheckIrqFollowsOutputBuffer || !Platform.Running()) {
    return; // stopped or handed off: the PCH's IRQ is lowered on purpose
  }
  const std::string Broken = KbcIrqInvariantBroken(Platform.Vp());
  if (!Broken.empty()) {
    Out.push_back(Broken + " (status " + Hex(gKbc.KbcStatus) + ", command byte " + Hex(gKbc.KbcCommandByte) + ")");
  }
}

// Each stray access of the module's is one finding, given once however
// often the check runs after it.
void CheckStrayAccesses(FuzzPlatform &Platform, Findings &Out)
{
  for (const vp::StrayAccess &Stray : Platform.Vp().StrayAccesses()) {
    std::string Line = vp::DescribeStrayAccess(Stray);
    if (std::find(Out.begin(), Out.end(), Line) == Out.end()) {
      Out.push_back(std::move(Line));
    }
  }
}

// Each handler return the SMM core does not accept is one finding: a debug
// platform stops in SMM at the first.
void CheckHandlerStatuses(FuzzPlatform &Platform, Findings &Out)
{
  for (const vp::HandlerViolation &Violation : Platform.Vp().Smm.HandlerViolations()) {
    std::string Line = vp::DescribeHandlerViolation(Violation);
    if (std::find(Out.begin(), Out.end(), Line) == Out.end()) {
      Out.push_back(std::move(Line));
    }
  }
}

} // namespace

void CheckStep(FuzzPlatform &Platform, Findings &Out)
{
  CheckOutputBuffer(Out);
  CheckIrq(Platform, Out);
  CheckStrayAccesses(Platform, Out);
  CheckHandlerStatuses(Platform, Out);
}

RamGuard::RamGuard(vp::VirtualPlatform &Platform, uint64_t BufferOffset, uint64_t BufferSize)
  : Vp(Platform), Offset(BufferOffset), Size(BufferSize)
{
  const uint64_t Low = Offset >= Margin ? Offset - Margin : 0;
  std::memset(Vp.Ram() + Low, GuardByte, Offset - Low);
  const uint64_t End = Offset + Size;
  const uint64_t High = std::min<uint64_t>(End + Margin, vp::VirtualPlatform::NormalRamSize);
  if (End < High) {
    std::memset(Vp.Ram() + End, GuardByte, High - End);
  }
}

void RamGuard::Check(const char *What, Findings &Out) const
{
  const uint64_t Low = Offset >= Margin ? Offset - Margin : 0;
  const uint64_t End = Offset + Size;
  const uint64_t High = std::min<uint64_t>(End + Margin, vp::VirtualPlatform::NormalRamSize);
  for (uint64_t At = Low; At < High; ++At) {
    if (At >= Offset && At < End) {
      continue;
    }
    if (Vp.Ram()[At] != GuardByte) {
      Out.push_back(std::string("byte written ") + (At < Offset ? "below " : "above ") + What + " at ram+" + Hex(static_cast<unsigned>(At)));
      return;
    }
  }
}

void CheckEnd(FuzzPlatform &Platform, Findings &Out, const AllowedAssertions &Allowed)
{
  CheckStep(Platform, Out);
  vp::VirtualPlatform &Vp = Platform.Vp();
  if (Platform.Usb().Storm() != "no") {
    Out.push_back("SMI storm: " + Platform.Usb().Storm());
  }
  for (const std::string &Line : Vp.Assertions()) {
    bool Expected = false;
    for (const std::string &Text : Allowed) {
      Expected = Expected || Line.find(Text) != std::string::npos;
    }
    if (!Expected) {
      Out.push_back("assertion: " + Line);
    }
  }
  // The pool check needs the siblings' disconnects; with the SMM core's
  // injections still armed the stop itself could not run.
  Vp.Smm.FailAllocationAfter = -1;
  Vp.Smm.FailOnlyAllocation = -1;
  Vp.Smm.FailOnlyLookup = -1;
  Vp.Smm.FailNextRegistration = EFI_SUCCESS;
  Platform.Usb().Bus().FailOnlyRequest = -1;
  if (Platform.UnchangedSinceSnapshot()) {
    // Not one pool block came or went since the snapshot: the pool holds
    // the snapshot's blocks, and the next input restores it. An input that
    // allocated or freed anything takes the stop and the full check below;
    // the corpus replay of the normal suite takes it after every input
    // (FuzzPlatform::UseSnapshots off).
    if (Vp.Smm.OutstandingBytes() != Platform.SnapshotPoolBytes()) {
      Out.push_back("SMRAM pool holds " + std::to_string(Vp.Smm.OutstandingBytes()) + " bytes, " +
                    std::to_string(Platform.SnapshotPoolBytes()) + " at the snapshot");
    }
    return;
  }
  Platform.Control(2);
  if (Vp.Smm.OutstandingBytes() != Platform.LoadedPoolBytes()) {
    Out.push_back("SMRAM pool holds " + std::to_string(Vp.Smm.OutstandingBytes()) + " bytes with every device gone, " +
                  std::to_string(Platform.LoadedPoolBytes()) + " after the entry point");
  }
}

void Enforce(const Findings &Found)
{
  if (Found.empty()) {
    return;
  }
  for (const std::string &Line : Found) {
    std::fprintf(stderr, "invariant: %s\n", Line.c_str());
  }
  std::abort();
}

} // namespace fuzz
