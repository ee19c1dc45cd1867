// SPDX-License-Identifier: BSD-2-Clause-Patent
// A KVM virtual machine with one processor, as a legacy guest needs it: RAM
// from address 0, optionally a BIOS image below 4 GiB, the processor's
// CPUID as KVM supports it without a local APIC (no in-kernel interrupt
// controller here: interrupts are injected one at a time), and the shared
// run page that each exit fills in. Every failure throws std::runtime_error
// saying which step failed and why.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct kvm_run;

namespace vp::guest {

class KvmMachine {
public:
  static constexpr uint64_t TssAddress = 0xFEFFD000;         // three pages the processor needs in real mode
  static constexpr uint64_t IdentityMapAddress = 0xFEFFC000; // one page, just below
  static constexpr uint64_t MaxRamBytes = 0xC0000000;

  static bool Available(std::string &Why);

  explicit KvmMachine(uint64_t RamBytes);
  ~KvmMachine();
  KvmMachine(const KvmMachine &) = delete;
  KvmMachine &operator=(const KvmMachine &) = delete;

  uint8_t *Ram() { return RamBase; }
  uint64_t RamBytes() const { return RamBytes_; }
  void MapBios(const std::vector<uint8_t> &Image);
  // Real mode with every segment at 0, IP and SP at Address.
  void StartAt(uint32_t Address);

  kvm_run &Run() { return *RunPage; }
  // One KVM_RUN: 0, or the errno (EINTR when the kick signal came).
  int Enter();
  void Inject(uint8_t Vector);
  // The kernel's signal mask during KVM_RUN: the thread's own without Signal.
  void UnblockDuringRun(int Signal);

private:
  void SetCpuid();
  void AddSlot(uint32_t Slot, uint64_t GuestAddress, uint64_t Size, void *Host, bool ReadOnly);

  int Kvm = -1;
  int Vm = -1;
  int Vcpu = -1;
  kvm_run *RunPage = nullptr;
  size_t RunSize = 0;
  uint8_t *RamBase = nullptr;
  uint64_t RamBytes_ = 0;
  uint8_t *Bios = nullptr;
  uint64_t BiosBytes = 0;
};

} // namespace vp::guest
