// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Guest/KvmMachine.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/kvm.h>
#include <pthread.h>
#include <memory>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace vp::guest {

namespace {

// Holds a KVM virtual machine with one processor, its RAM and, if asked for, a BIOS. The
// constructor opens KVM, gives the RAM to slot 0, makes the processor and maps the run area
// through which each exit is described. MapBios or StartAt then provides the code, and Enter runs
// it until the next exit. Requests made through Ioctl throw on failure with the name of the step,
// while Enter hands its error back.
constexpr int StableApi = 12;
constexpr uint64_t FourGiB = 0x100000000;
constexpr uint64_t BiosMaxBytes = 0x1000000;
constexpr uint64_t BiosGranule = 0x10000;
constexpr uint64_t ShadowBytes = 0x40000; // the BIOS's last 256 KiB, 0xC0000 up to 1 MiB
constexpr uint64_t FirstMiB = 0x100000;
constexpr unsigned CpuidEntries = 256;

// <linux/kvm.h> puts each flexible array, in C++, behind an empty struct
// that takes a byte: the sizes in the ioctl numbers and the offsets of the
// arrays come out wrong there. The kernel's layouts of the requests that
// carry one, and their numbers:
struct CpuidHeader {
  uint32_t Count;
  uint32_t Padding;
};
struct CpuidRequest {
  CpuidHeader Header;
  kvm_cpuid_entry2 Entries[CpuidEntries];
};
struct SignalMaskHeader {
  uint32_t Length;
};
constexpr uint32_t KernelSigsetBytes = 8;
struct SignalMaskRequest {
  SignalMaskHeader Header;
  uint8_t Sigset[KernelSigsetBytes];
};
static_assert(sizeof(CpuidHeader) == 8 && offsetof(CpuidRequest, Entries) == 8);
static_assert(sizeof(SignalMaskHeader) == 4 && offsetof(SignalMaskRequest, Sigset) == 4);
// An ioctl's number carries the size of its argument type, so it is made from the header alone;
// the whole request with its array would give a number that the kernel does not know.
constexpr unsigned long GetSupportedCpuid = _IOWR(KVMIO, 0x05, CpuidHeader);
constexpr unsigned long SetCpuid2 = _IOW(KVMIO, 0x90, CpuidHeader);
constexpr unsigned long SetSignalMask = _IOW(KVMIO, 0x8b, SignalMaskHeader);

[[noreturn]] void Fail(const std::string &Step, int Error)
{
  throw std::runtime_error(Step + ": " + std::strerror(Error));
}

int Ioctl(int Fd, unsigned long Request, const void *Argument, const char *Step)
{
  const int Result = ioctl(Fd, Request, Argument);
  if (Result < 0) {
    Fail(Step, errno);
  }
  return Result;
}

// For requests that take a plain number. Callers pass 0ul, as a bare 0 could also be a null
// pointer and the call would be ambiguous.
int Ioctl(int Fd, unsigned long Request, unsigned long Argument, const char *Step)
{
  const int Result = ioctl(Fd, Request, Argument);
  if (Result < 0) {
    Fail(Step, errno);
  }
  return Result;
}

void *MapAnonymous(uint64_t Bytes)
{
  void *Memory = mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (Memory == MAP_FAILED) {
    Fail("guest memory", errno);
  }
  return Memory;
}

} // namespace

bool KvmMachine::Available(std::string &Why)
{
  const int Fd = open("/dev/kvm", O_RDWR | O_CLOEXEC);
  if (Fd < 0) {
    // Kept at once, as building the strings may change errno.
    const int Error = errno;
    Why = Error == ENOENT ? "no /dev/kvm (KVM is not enabled on this machine)"
                          : std::string("/dev/kvm does not open: ") + std::strerror(Error) +
                              (Error == EACCES ? " (add the user to group kvm)" : "");
    return false;
  }
  const int Version = ioctl(Fd, KVM_GET_API_VERSION, 0);
  close(Fd);
  if (Version != StableApi) {
    Why = "/dev/kvm speaks API version " + std::to_string(Version) + ", not " + std::to_string(StableApi);
    return false;
  }
  Why.clear();
  return true;
}

KvmMachine::KvmMachine(uint64_t Bytes)
{
  std::string Why;
  if (!Available(Why)) {
    throw std::runtime_error(Why);
  }
  if (Bytes < FirstMiB || Bytes > MaxRamBytes || Bytes % 0x1000 != 0) {
    throw std::invalid_argument("guest RAM must be whole pages from 1 MiB to 3 GiB");
  }
  Kvm = open("/dev/kvm", O_RDWR | O_CLOEXEC);
  if (Kvm < 0) {
    Fail("/dev/kvm", errno);
  }
  Vm = Ioctl(Kvm, KVM_CREATE_VM, 0ul, "KVM_CREATE_VM");
  Ioctl(Vm, KVM_SET_TSS_ADDR, static_cast<unsigned long>(TssAddress), "KVM_SET_TSS_ADDR");
  // This has to come before KVM_CREATE_VCPU: KVM refuses the address once a processor exists.
  if (ioctl(Kvm, KVM_CHECK_EXTENSION, KVM_CAP_SET_IDENTITY_MAP_ADDR) > 0) {
    const uint64_t Map = IdentityMapAddress;
    Ioctl(Vm, KVM_SET_IDENTITY_MAP_ADDR, &Map, "KVM_SET_IDENTITY_MAP_ADDR");
  }
  RamBytes_ = Bytes;
  RamBase = static_cast<uint8_t *>(MapAnonymous(Bytes));
  AddSlot(0, 0, Bytes, RamBase, false);
  Vcpu = Ioctl(Vm, KVM_CREATE_VCPU, 0ul, "KVM_CREATE_VCPU");
  // The size comes from KVM because the area is larger than kvm_run itself; the port data that
  // io.data_offset points to lies in it as well.
  RunSize = static_cast<size_t>(Ioctl(Kvm, KVM_GET_VCPU_MMAP_SIZE, 0ul, "KVM_GET_VCPU_MMAP_SIZE"));
  void *Page = mmap(nullptr, RunSize, PROT_READ | PROT_WRITE, MAP_SHARED, Vcpu, 0);
  if (Page == MAP_FAILED) {
    Fail("the vCPU's run page", errno);
  }
  RunPage = static_cast<kvm_run *>(Page);
  SetCpuid();
}

KvmMachine::~KvmMachine()
{
  if (RunPage != nullptr) {
    munmap(RunPage, RunSize);
  }
  for (int Fd : {Vcpu, Vm, Kvm}) {
    if (Fd >= 0) {
      close(Fd);
    }
  }
  if (RamBase != nullptr) {
    munmap(RamBase, RamBytes_);
  }
  if (Bios != nullptr) {
    munmap(Bios, BiosBytes);
  }
}

void KvmMachine::AddSlot(uint32_t Slot, uint64_t GuestAddress, uint64_t Size, void *Host, bool ReadOnly)
{
  kvm_userspace_memory_region Region = {};
  Region.slot = Slot;
  Region.flags = ReadOnly ? KVM_MEM_READONLY : 0;
  Region.guest_phys_addr = GuestAddress;
  Region.memory_size = Size;
  Region.userspace_addr = reinterpret_cast<uint64_t>(Host);
  Ioctl(Vm, KVM_SET_USER_MEMORY_REGION, &Region, "KVM_SET_USER_MEMORY_REGION");
}

// What KVM supports, less the local APIC and x2APIC (none is emulated: the
// 8259s deliver every interrupt) and with APIC ID 0.
void KvmMachine::SetCpuid()
{
  auto Cpuid = std::make_unique<CpuidRequest>();
  // Count goes in as the room in Entries and comes back as the number filled. Were the room too
  // small, the request would fail and Ioctl throw.
  Cpuid->Header.Count = CpuidEntries;
  Ioctl(Kvm, GetSupportedCpuid, Cpuid.get(), "KVM_GET_SUPPORTED_CPUID");
  for (uint32_t i = 0; i < Cpuid->Header.Count; ++i) {
    kvm_cpuid_entry2 &Entry = Cpuid->Entries[i];
    if (Entry.function == 1) {
      Entry.edx &= ~(1u << 9);                 // APIC
      Entry.ecx &= ~((1u << 21) | (1u << 24)); // x2APIC, TSC deadline
      Entry.ebx &= 0x00FFFFFF;                 // initial APIC ID 0
    }
  }
  Ioctl(Vcpu, SetCpuid2, Cpuid.get(), "KVM_SET_CPUID2");
}

void KvmMachine::MapBios(const std::vector<uint8_t> &Image)
{
  if (Image.empty() || Image.size() % BiosGranule != 0 || Image.size() > BiosMaxBytes) {
    throw std::invalid_argument("a BIOS image is a multiple of 64 KiB, at most 16 MiB");
  }
  if (Bios != nullptr) {
    throw std::logic_error("a BIOS is mapped already");
  }
  BiosBytes = Image.size();
  Bios = static_cast<uint8_t *>(MapAnonymous(BiosBytes));
  std::memcpy(Bios, Image.data(), BiosBytes);
  const bool ReadOnly = ioctl(Kvm, KVM_CHECK_EXTENSION, KVM_CAP_READONLY_MEM) > 0;
  // The image ends at 4 GiB whatever its size, so the reset vector at 0xFFFFFFF0 falls in its last
  // 16 bytes; one of 256 KiB starts at 0xFFFC0000. With a read-only slot, a guest's write comes
  // out as an MMIO exit, which the runner drops.
  AddSlot(1, FourGiB - BiosBytes, BiosBytes, Bios, ReadOnly);
  // An image of 128 KiB is copied whole to 0xE0000; one of 1 MiB gives its last 256 KiB, to
  // 0xC0000.
  const uint64_t Shadow = std::min(ShadowBytes, BiosBytes);
  std::memcpy(RamBase + FirstMiB - Shadow, Image.data() + BiosBytes - Shadow, Shadow);
}

void KvmMachine::StartAt(uint32_t Address)
{
  kvm_sregs Sregs = {};
  // Read first and then changed in part, so that segment limits and control registers stay as they
  // are. A zero base makes an offset equal to the physical address, whereas CS has its base at
  // 0xFFFF0000 after reset.
  Ioctl(Vcpu, KVM_GET_SREGS, &Sregs, "KVM_GET_SREGS");
  for (kvm_segment *Segment : {&Sregs.cs, &Sregs.ds, &Sregs.es, &Sregs.fs, &Sregs.gs, &Sregs.ss}) {
    Segment->selector = 0;
    Segment->base = 0;
  }
  Ioctl(Vcpu, KVM_SET_SREGS, &Sregs, "KVM_SET_SREGS");
  kvm_regs Regs = {};
  Regs.rip = Address;
  Regs.rsp = Address;
  Regs.rflags = 0x2; // the reserved bit; interrupts off
  Ioctl(Vcpu, KVM_SET_REGS, &Regs, "KVM_SET_REGS");
}

// Returns the error instead of throwing, as EINTR is how a kick ends a run and the caller must
// tell it from a real failure.
int KvmMachine::Enter()
{
  return ioctl(Vcpu, KVM_RUN, 0) < 0 ? errno : 0;
}

// The vector is queued and reaches the guest at the next Enter. The caller must first see that the
// guest can take an interrupt, as DeliverInterrupt does.
void KvmMachine::Inject(uint8_t Vector)
{
  kvm_interrupt Interrupt = {};
  Interrupt.irq = Vector;
  Ioctl(Vcpu, KVM_INTERRUPT, &Interrupt, "KVM_INTERRUPT");
}

void KvmMachine::UnblockDuringRun(int Signal)
{
  sigset_t Mask;
  // Without a new set this only reads the thread's mask. KVM_RUN puts the changed copy in place
  // while it runs and restores the thread's own on return.
  pthread_sigmask(SIG_SETMASK, nullptr, &Mask);
  sigdelset(&Mask, Signal);
  SignalMaskRequest Kernel = {};
  Kernel.Header.Length = KernelSigsetBytes;
  std::memcpy(Kernel.Sigset, &Mask, KernelSigsetBytes);
  Ioctl(Vcpu, SetSignalMask, &Kernel, "KVM_SET_SIGNAL_MASK");
}

} // namespace vp::guest
