// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Processors.h"

#include <cstring>

#include "VirtualPlatform.h"

namespace vp {

// Keeps the save state of each processor and serves it through the SMM CPU protocol. A protocol
// call enters at ReadSaveState or WriteSaveState, which count it on the current platform and pass
// it to that platform's Processors object. Read and Write check the index, the buffer and the
// injected failure, in that order, before they touch a value. Both reach a register through
// Register64, whose null result marks one that is not kept here.
uint64_t *Processors::Register64(SaveState &State, EFI_SMM_SAVE_STATE_REGISTER Register)
{
  switch (Register) {
    case EFI_SMM_SAVE_STATE_REGISTER_RAX: return &State.Rax;
    case EFI_SMM_SAVE_STATE_REGISTER_RBX: return &State.Rbx;
    case EFI_SMM_SAVE_STATE_REGISTER_RCX: return &State.Rcx;
    case EFI_SMM_SAVE_STATE_REGISTER_RDX: return &State.Rdx;
    case EFI_SMM_SAVE_STATE_REGISTER_RSP: return &State.Rsp;
    case EFI_SMM_SAVE_STATE_REGISTER_RBP: return &State.Rbp;
    case EFI_SMM_SAVE_STATE_REGISTER_RSI: return &State.Rsi;
    case EFI_SMM_SAVE_STATE_REGISTER_RDI: return &State.Rdi;
    default: return nullptr;
  }
}

namespace {

bool IsRegisterWidth(UINTN Width)
{
  return Width == 1 || Width == 2 || Width == 4 || Width == 8;
}

} // namespace

EFI_STATUS Processors::Read(UINTN Width, EFI_SMM_SAVE_STATE_REGISTER Register, UINTN CpuIndex, void *Buffer)
{
  if (CpuIndex >= States.size() || Buffer == nullptr) {
    ++FailedAccesses;
    return EFI_INVALID_PARAMETER;
  }
  SaveState &State = States[CpuIndex];
  if (State.FailAccess) {
    ++FailedAccesses;
    return EFI_DEVICE_ERROR;
  }
  // The I/O record goes first because Register64 has no place for it. Its refusals leave
  // FailedAccesses alone, unlike those of the registers.
  if (Register == EFI_SMM_SAVE_STATE_REGISTER_IO) {
    if (NoIoRecord) {
      return EFI_UNSUPPORTED;
    }
    if (Width != sizeof(EFI_SMM_SAVE_STATE_IO_INFO)) {
      return EFI_INVALID_PARAMETER;
    }
    if (!State.IoValid) {
      return EFI_NOT_FOUND; // the SMI was not caused by an I/O access
    }
    std::memcpy(Buffer, &State.Io, sizeof(State.Io));
    return EFI_SUCCESS;
  }
  uint64_t *Value = Register64(State, Register);
  if (Value == nullptr || !IsRegisterWidth(Width)) {
    ++FailedAccesses;
    return EFI_INVALID_PARAMETER;
  }
  // Buffer must have room for Width bytes: a 2-byte read of 0x11223344 stores 44 33.
  std::memcpy(Buffer, Value, Width); // little-endian: the low bytes
  return EFI_SUCCESS;
}

EFI_STATUS Processors::Write(UINTN Width, EFI_SMM_SAVE_STATE_REGISTER Register, UINTN CpuIndex, const void *Buffer)
{
  if (CpuIndex >= States.size() || Buffer == nullptr) {
    ++FailedAccesses;
    return EFI_INVALID_PARAMETER;
  }
  SaveState &State = States[CpuIndex];
  if (State.FailAccess) {
    ++FailedAccesses;
    return EFI_DEVICE_ERROR;
  }
  uint64_t *Value = Register64(State, Register);
  if (Value == nullptr || !IsRegisterWidth(Width)) {
    ++FailedAccesses;
    // The I/O record can't be written: Register64 gives null for it, so the write ends here and,
    // unlike a refused read of the record, is counted.
    return Register == EFI_SMM_SAVE_STATE_REGISTER_IO ? EFI_UNSUPPORTED : EFI_INVALID_PARAMETER;
  }
  // A 1-byte write of 0x0D over 0x1234 leaves 0x120D. A 4-byte write keeps the upper half too,
  // where a processor's own 32-bit register write would clear it.
  std::memcpy(Value, Buffer, Width); // the other bytes stay as they were
  return EFI_SUCCESS;
}

namespace {

EFI_STATUS EFIAPI ReadSaveState(const EFI_SMM_CPU_PROTOCOL *, UINTN Width, EFI_SMM_SAVE_STATE_REGISTER Register,
                                UINTN CpuIndex, VOID *Buffer)
{
  VirtualPlatform &Vp = VirtualPlatform::Current();
  ++Vp.Seam.SaveStateReads;
  return Vp.Cpus.Read(Width, Register, CpuIndex, Buffer);
}

EFI_STATUS EFIAPI WriteSaveState(const EFI_SMM_CPU_PROTOCOL *, UINTN Width, EFI_SMM_SAVE_STATE_REGISTER Register,
                                 UINTN CpuIndex, const VOID *Buffer)
{
  VirtualPlatform &Vp = VirtualPlatform::Current();
  ++Vp.Seam.SaveStateWrites;
  return Vp.Cpus.Write(Width, Register, CpuIndex, Buffer);
}

// One instance serves the whole process. It holds nothing but the two functions, and these look up
// the platform on each call.
EFI_SMM_CPU_PROTOCOL gSmmCpu = {ReadSaveState, WriteSaveState};

} // namespace

EFI_SMM_CPU_PROTOCOL *SmmCpuProtocol()
{
  return &gSmmCpu;
}

} // namespace vp
