// SPDX-License-Identifier: BSD-2-Clause-Patent
// N processors with the part of their SMM save state the module reads, and
// the EFI_SMM_CPU_PROTOCOL that reads and writes it.
#pragma once

#include <cstdint>
#include <vector>

#include "UsbSmmUefi/SmmCpu.h"

namespace vp {

struct SaveState {
  uint64_t Rax = 0, Rbx = 0, Rcx = 0, Rdx = 0, Rsp = 0, Rbp = 0, Rsi = 0, Rdi = 0;
  bool IoValid = false; // the SMI came from an I/O instruction
  EFI_SMM_SAVE_STATE_IO_INFO Io = {};
  bool FailAccess = false; // injected: every access to this processor fails
};

class Processors {
public:
  explicit Processors(unsigned Count = 4) : States(Count) {}

  void Resize(unsigned Count) { States.assign(Count, SaveState{}); }
  unsigned Count() const { return static_cast<unsigned>(States.size()); }
  SaveState &operator[](unsigned Index) { return States.at(Index); }

  EFI_STATUS Read(UINTN Width, EFI_SMM_SAVE_STATE_REGISTER Register, UINTN CpuIndex, void *Buffer);
  EFI_STATUS Write(UINTN Width, EFI_SMM_SAVE_STATE_REGISTER Register, UINTN CpuIndex, const void *Buffer);

  unsigned FailedAccesses = 0;
  // A save state that keeps no I/O record, as some platforms' processors
  // (or their emulators) do not: every read of it fails with
  // EFI_UNSUPPORTED, whatever the SMI. The registers are there as before.
  bool NoIoRecord = false;

private:
  uint64_t *Register64(SaveState &State, EFI_SMM_SAVE_STATE_REGISTER Register);
  std::vector<SaveState> States;
};

// The protocol instance; it serves the processors of the current platform.
EFI_SMM_CPU_PROTOCOL *SmmCpuProtocol();

} // namespace vp
