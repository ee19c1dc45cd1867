// SPDX-License-Identifier: BSD-2-Clause-Patent
/* The virtual platform with the USB SMM core, for legacy code written in C.

   A program creates the platform, sets it up and drives it with scenario
   lines (the language of usbsmm-sim), and talks to the emulated 8042 with
   its own inb/outb shims over UsbSmmVpIn8/UsbSmmVpOut8. There is one
   platform per process. Build:

     cc prog.c -I VirtualPlatform/Include -L BUILD_DIR -lUsbSmmVp

   (add -Wl,-rpath,BUILD_DIR, or set LD_LIBRARY_PATH, to run it in place). */
#ifndef USB_SMM_VP_H_
#define USB_SMM_VP_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A fresh platform with the default set-up (it replaces one that exists);
   0 on success. With the environment variable USBSMM_VP_IMAGE set to the
   path of a firmware image (UsbSmmCore.efi, its .map beside it) the
   platform runs that image instead of the module built into the library. */
int UsbSmmVpCreate(void);

/* The same, running the firmware image at ImagePath (NULL or "": the
   module built into the library); -1 when the image cannot be loaded. */
int UsbSmmVpCreateWithImage(const char *ImagePath);

/* Runs scenario lines (separated by newlines) on the platform; the result
   is the exit status of usbsmm-sim: 0 every expectation held, 1 an
   expectation failed, 2 a usage or syntax error. Result lines go to
   standard output, failures ("UsbSmmVpRun:LINE: message") to standard
   error. Without UsbSmmVpCreate the first call creates the platform. */
int UsbSmmVpRun(const char *Lines);

/* The host reads or writes a port: 0x60 and 0x64 are trapped into the
   module while its traps are on; an access takes 1 us of virtual time. */
uint8_t UsbSmmVpIn8(uint16_t Port);
void UsbSmmVpOut8(uint16_t Port, uint8_t Value);

/* Virtual time in microseconds: advancing it delivers USB reports and
   timer ticks that fall due meanwhile. */
void UsbSmmVpAdvance(uint64_t Microseconds);
uint64_t UsbSmmVpNow(void);

/* The interrupt controllers (two cascaded 8259s: IRQ 0-7 on the master,
   8-15 on the slave behind master line 2) as the host's interrupt entry
   sees them, for any IRQ 0-15 (other numbers: nothing, not pending):
   pending means requested and not masked (a slave IRQ also needs line 2
   unmasked). Begin marks the interrupt in service (as the CPU's
   acknowledge does), End is the EOI (non-specific, to the slave too for
   IRQ 8-15). The emulated 8042 drives IRQ 1 and 12 itself. */
int UsbSmmVpIrqPending(int Irq);
void UsbSmmVpIrqBegin(int Irq);
void UsbSmmVpIrqEnd(int Irq);

/* Drives the input line of IRQ Irq (0-15) of the interrupt controllers
   high (Level non-zero) or low, as a device of the caller's would: a
   rising edge requests the interrupt, and a line that falls before Begin
   takes the request back. */
void UsbSmmVpSetIrq(int Irq, int Level);

/* Ends the platform; the next UsbSmmVpCreate or UsbSmmVpRun starts afresh. */
void UsbSmmVpDestroy(void);

#ifdef __cplusplus
}
#endif

#endif /* USB_SMM_VP_H_ */
