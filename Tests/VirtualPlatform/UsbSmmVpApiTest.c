// SPDX-License-Identifier: BSD-2-Clause-Patent
/* A polling PS/2 keyboard driver in plain C, as legacy code has it, run
   against the module through the C API and nothing else: its own inb/outb
   shims, bounded polling of the status port, a set-1 decoder. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "UsbSmmVp.h"

enum {
  DataPort = 0x60,
  StatusPort = 0x64,
  OutputFull = 0x01,
  InputFull = 0x02,
  AuxData = 0x20
};
enum {
  PollLimit = 1000
};

static int Failures;

static uint8_t inb(uint16_t Port) { return UsbSmmVpIn8(Port); }
static void outb(uint8_t Value, uint16_t Port) { UsbSmmVpOut8(Port, Value); }

#define CHECK(Condition)                                                            \
  do {                                                                              \
    if (!(Condition)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #Condition); \
      ++Failures;                                                                   \
    }                                                                               \
  } while (0)

static int WaitInputEmpty(void)
{
  for (int Poll = 0; Poll < PollLimit; ++Poll) {
    if ((inb(StatusPort) & InputFull) == 0) {
      return 1;
    }
  }
  return 0;
}

static int WaitOutputFull(void)
{
  for (int Poll = 0; Poll < PollLimit; ++Poll) {
    if ((inb(StatusPort) & OutputFull) != 0) {
      return 1;
    }
  }
  return 0;
}

static int Command(uint8_t Byte)
{
  if (!WaitInputEmpty()) {
    return 0;
  }
  outb(Byte, StatusPort);
  return 1;
}

static int Data(uint8_t Byte)
{
  if (!WaitInputEmpty()) {
    return 0;
  }
  outb(Byte, DataPort);
  return 1;
}

/* -1 when no byte came within the poll limit. */
static int Read(void)
{
  return WaitOutputFull() ? inb(DataPort) : -1;
}

/* Set-1 make codes 0x00-0x39 on a US layout, without and with shift. */
// clang-format off
static const char Plain[] = "\0\0" "1234567890-=\b\t" "qwertyuiop[]\n\0" "asdfghjkl;'`\0\\" "zxcvbnm,./\0*\0 ";
static const char Shifted[] = "\0\0" "!@#$%^&*()_+\b\t" "QWERTYUIOP{}\n\0" "ASDFGHJKL:\"~\0|" "ZXCVBNM<>?\0*\0 ";
// clang-format on

struct Decoder {
  int Shift;
  char Text[128];
  size_t Length;
};

static void Decode(struct Decoder *D, uint8_t Code)
{
  const uint8_t Key = Code & 0x7F;
  if (Key == 0x2A || Key == 0x36) {
    D->Shift = (Code & 0x80) == 0;
    return;
  }
  if ((Code & 0x80) != 0 || Key >= sizeof Plain - 1 || D->Length + 1 >= sizeof D->Text) {
    return;
  }
  const char C = D->Shift ? Shifted[Key] : Plain[Key];
  if (C != '\0') {
    D->Text[D->Length++] = C;
    D->Text[D->Length] = '\0';
  }
}

/* Reads every byte the controller offers, as a polling driver's idle loop:
   it stops after 5000 status reads (5 ms) without a byte. The scan codes
   come a PS/2 byte time (1 ms) apart. */
static int WaitByte(void)
{
  for (int Poll = 0; Poll < 5000; ++Poll) {
    if ((inb(StatusPort) & OutputFull) != 0) {
      return 1;
    }
  }
  return 0;
}

static void Poll(struct Decoder *D)
{
  for (int Guard = 0; Guard < 512 && WaitByte(); ++Guard) {
    const uint8_t Status = inb(StatusPort);
    const uint8_t Byte = inb(DataPort);
    if ((Status & AuxData) == 0) {
      Decode(D, Byte);
    }
  }
}

static int Expect(const uint8_t *Bytes, size_t Count)
{
  for (size_t i = 0; i < Count; ++i) {
    if (Read() != Bytes[i]) {
      return 0;
    }
  }
  return 1;
}

/* The BIOS-style bring-up: controller and interface tests, the command
   byte with both interrupts off, keyboard reset, identify and enable. */
static void InitialiseKeyboard(void)
{
  static const uint8_t SelfTest[] = {0x55}, InterfaceTest[] = {0x00}, CommandByte[] = {0x44};
  static const uint8_t Reset[] = {0xFA, 0xAA}, Identify[] = {0xFA, 0xAB, 0x41}, Ack[] = {0xFA};
  CHECK(Command(0xAA) && Expect(SelfTest, sizeof SelfTest));
  CHECK(Command(0xAB) && Expect(InterfaceTest, sizeof InterfaceTest));
  CHECK(Command(0x60) && Data(0x44) && Command(0x20) && Expect(CommandByte, sizeof CommandByte));
  CHECK(Data(0xFF) && Expect(Reset, sizeof Reset));
  CHECK(Data(0xF2) && Expect(Identify, sizeof Identify));
  CHECK(Data(0xF4) && Expect(Ack, sizeof Ack));
  CHECK((inb(StatusPort) & OutputFull) == 0);
}

/* Text typed on the USB keyboard, read by polling and decoded. */
static void PollingDriverReadsTypedText(void)
{
  struct Decoder D;
  memset(&D, 0, sizeof D);
  CHECK(UsbSmmVpRun("type K1 \"Hello, World!\" -> delivered\n") == 0);
  Poll(&D);
  CHECK(strcmp(D.Text, "Hello, World!") == 0);
  if (strcmp(D.Text, "Hello, World!") != 0) {
    fprintf(stderr, "decoded \"%s\"\n", D.Text);
  }
}

static void TimeAdvancesWithEachAccess(void)
{
  const uint64_t Before = UsbSmmVpNow();
  (void)inb(StatusPort);
  CHECK(UsbSmmVpNow() == Before + 1);
  UsbSmmVpAdvance(1000);
  CHECK(UsbSmmVpNow() == Before + 1001);
}

/* IRQ1 on: every key report raises it; the driver's interrupt entry
   acknowledges through the interrupt controllers, reads, and ends it. */
static void InterruptEntryTakesEachKey(void)
{
  static const char *const Reports[] = {"keys K1 o\n", "keys K1\n", "keys K1 k\n", "keys K1\n"};
  static const uint8_t Codes[] = {0x18, 0x98, 0x25, 0xA5};
  CHECK(Command(0x60) && Data(0x45));
  for (size_t i = 0; i < 4; ++i) {
    CHECK(UsbSmmVpRun(Reports[i]) == 0);
    CHECK(UsbSmmVpIrqPending(1) == 1);
    CHECK(UsbSmmVpIrqPending(12) == 0);
    UsbSmmVpIrqBegin(1);
    CHECK(UsbSmmVpIrqPending(1) == 0);
    CHECK(inb(DataPort) == Codes[i]);
    UsbSmmVpIrqEnd(1);
  }
  CHECK(UsbSmmVpRun("peek pic -> master-isr=0 master-irr=0\ntext -> \"Hello, World!ok\"\n") == 0);
}

/* A device of the program's own on any line: IRQ 5 on the master, IRQ 10
   on the slave behind the cascade (its mask on master line 2 counts); a
   line number outside 0-15 does nothing. */
static void OtherDevicesRaiseTheirLines(void)
{
  UsbSmmVpSetIrq(5, 1);
  CHECK(UsbSmmVpIrqPending(5) == 1);
  UsbSmmVpIrqBegin(5);
  CHECK(UsbSmmVpIrqPending(5) == 0);
  CHECK(UsbSmmVpRun("peek pic -> master-isr=0x20\n") == 0);
  UsbSmmVpIrqEnd(5);
  UsbSmmVpSetIrq(5, 0);
  UsbSmmVpSetIrq(10, 1);
  CHECK(UsbSmmVpIrqPending(10) == 1);
  UsbSmmVpOut8(0x21, 0x04);
  CHECK(UsbSmmVpIrqPending(10) == 0);
  UsbSmmVpOut8(0x21, 0x00);
  CHECK(UsbSmmVpIrqPending(10) == 1);
  UsbSmmVpIrqBegin(10);
  CHECK(UsbSmmVpIrqPending(10) == 0);
  CHECK(UsbSmmVpRun("peek pic -> master-isr=0x04 slave-isr=0x04\n") == 0);
  UsbSmmVpIrqEnd(10);
  UsbSmmVpSetIrq(10, 0);
  UsbSmmVpSetIrq(16, 1);
  UsbSmmVpSetIrq(-1, 1);
  CHECK(UsbSmmVpIrqPending(16) == 0);
  CHECK(UsbSmmVpIrqPending(-1) == 0);
  CHECK(UsbSmmVpRun("peek pic -> master-isr=0 master-irr=0\n") == 0);
}

int main(void)
{
  CHECK(UsbSmmVpCreate() == 0);
  CHECK(UsbSmmVpRun("load -> EFI_SUCCESS\nattach keyboard K1\nstart -> EFI_SUCCESS\n") == 0);
  InitialiseKeyboard();
  PollingDriverReadsTypedText();
  TimeAdvancesWithEachAccess();
  InterruptEntryTakesEachKey();
  OtherDevicesRaiseTheirLines();
  CHECK(UsbSmmVpRun("peek status -> 0x99\n") == 1);
  CHECK(UsbSmmVpRun("no-such-command\n") == 2);
  CHECK(UsbSmmVpRun(NULL) == 2);
  UsbSmmVpDestroy();
  CHECK(UsbSmmVpIn8(StatusPort) == 0xFF);
  CHECK(UsbSmmVpIrqPending(1) == 0);
  if (Failures != 0) {
    fprintf(stderr, "%d checks failed\n", Failures);
    return 1;
  }
  printf("C polling driver: all checks passed\n");
  return 0;
}
