/* A polling PS/2 keyboard driver in plain C, as legacy code has it, run
   against the module through the C API and nothing else: its own inb/outb
   shims, bounded polling of the status port, a set-1 decoder. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "UsbSmmVp.h"

enum { DataPort = 0x60, StatusPort = 0x64, OutputFull = 0x01, InputFull = 0x02, AuxData = 0x20 };
enum { PollLimit = 1000 };

static int Failures;

static uint8_t inb(uint16_t Port) { return UsbSmmVpIn8(Port); }
static void outb(uint8_t Value, uint16_t Port) { UsbSmmVpOut8(Port, Value); }

#define CHECK(Condition)                                                         \
  do {                                                                           \
    if (!(Condition)) {                                                          \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #Condition); \
      ++Failures;                                                                \
    }                                                                            \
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
static const char Plain[] = "\0\0" "1234567890-=\b\t" "qwertyuiop[]\n\0" "asdfghjkl;'`\0\\" "zxcvbnm,./\0*\0 ";
static const char Shifted[] = "\0\0" "!@#$%^&*()_+\b\t" "QWERTYUIOP{}\n\0" "ASDFGHJKL:\"~\0|" "ZXCVBNM<>?\0*\0 ";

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

/* Reads every byte the controller offers, as a polling driver's idle loop. */
static void Poll(struct Decoder *D)
{
  for (int Guard = 0; Guard < 512 && (inb(StatusPort) & OutputFull) != 0; ++Guard) {
    const uint8_t Status = inb(StatusPort);
    const uint8_t Byte = inb(DataPort);
    if ((Status & AuxData) == 0) {
      Decode(D, Byte);
    }
  }
}

static void ControllerSelfTest(void)
{
  CHECK(Command(0xAA));
  CHECK(Read() == 0x55);
  CHECK((inb(StatusPort) & OutputFull) == 0);
}

/* The command byte with both interrupts off: a polling driver. */
static void PollingCommandByte(void)
{
  CHECK(Command(0x60) && Data(0x44));
  CHECK(Command(0x20));
  CHECK(Read() == 0x44);
}

/* Scan codes placed into the keyboard's stream with controller command
   0xD2, as a BIOS feeds keys to itself. */
static void InjectedScanCodesDecode(void)
{
  static const uint8_t Codes[] = {0x2A, 0x23, 0xA3, 0xAA, 0x17, 0x97, 0x2A, 0x02, 0x82, 0xAA};
  struct Decoder D;
  memset(&D, 0, sizeof D);
  for (size_t i = 0; i < sizeof Codes; ++i) {
    CHECK(Command(0xD2) && Data(Codes[i]));
    Poll(&D);
  }
  CHECK(strcmp(D.Text, "Hi!") == 0);
  if (strcmp(D.Text, "Hi!") != 0) {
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

/* IRQ1 is raised when a byte is loaded with the interrupt enabled, and the
   host's acknowledge and EOI go through the interrupt controllers. */
static void InterruptEntry(void)
{
  CHECK(Command(0x60) && Data(0x45));
  CHECK(Command(0xD2) && Data(0x1E));
  CHECK(UsbSmmVpIrqPending(1) == 1);
  CHECK(UsbSmmVpIrqPending(12) == 0);
  UsbSmmVpIrqBegin(1);
  CHECK(UsbSmmVpIrqPending(1) == 0);
  CHECK(inb(DataPort) == 0x1E);
  UsbSmmVpIrqEnd(1);
  CHECK(UsbSmmVpRun("peek pic -> master-isr=0\n") == 0);
  CHECK(Command(0x60) && Data(0x44));
}

int main(void)
{
  CHECK(UsbSmmVpCreate() == 0);
  CHECK(UsbSmmVpRun("load -> EFI_SUCCESS\nstart -> EFI_SUCCESS\n") == 0);
  ControllerSelfTest();
  PollingCommandByte();
  InjectedScanCodesDecode();
  TimeAdvancesWithEachAccess();
  InterruptEntry();
  CHECK(UsbSmmVpRun("peek status -> 0x99\n") == 1);
  CHECK(UsbSmmVpRun("no-such-command\n") == 2);
  UsbSmmVpDestroy();
  CHECK(UsbSmmVpIn8(StatusPort) == 0xFF);
  if (Failures != 0) {
    fprintf(stderr, "%d checks failed\n", Failures);
    return 1;
  }
  printf("C polling driver: all checks passed\n");
  return 0;
}
