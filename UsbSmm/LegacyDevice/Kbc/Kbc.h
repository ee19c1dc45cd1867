// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The emulated 8042 keyboard controller: its registers, its four output
  queues, the device-side state of the emulated PS/2 keyboard and mouse, and
  the operations other parts of the module use.

  The host sees the controller only through the trapped ports 0x60 (data)
  and 0x64 (status on read, command on write).
**/
#ifndef KBC_H_
#define KBC_H_

#include "UsbSmmUefi/Uefi.h"

// KbcStatus, returned whole by a read of port 0x64.
enum : UINT8 {
  KbcStatusOutputFull   = 0x01,   // a byte waits in the output buffer
  KbcStatusInputFull    = 0x02,   // never set: every write is consumed within its SMI
  KbcStatusSystemFlag   = 0x04,   // never set
  KbcStatusLastWasCmd   = 0x08,   // the last write went to port 0x64
  KbcStatusNotInhibited = 0x10,   // set from the first byte loaded on
  KbcStatusAuxData      = 0x20,   // the byte in the output buffer came from the mouse side
};

// KbcCommandByte, read with 0x20 and written with 0x60.
enum : UINT8 {
  KbcCmdByteIrq1Enable   = 0x01,
  KbcCmdByteIrq12Enable  = 0x02,
  KbcCmdByteKbdDisabled  = 0x10,
  KbcCmdByteAuxDisabled  = 0x20,
  KbcCmdByteTranslate    = 0x40,   // the controller turns the keyboard's set 2 into set 1
};

// KbcDevicePresent: which devices have ever been connected.
enum : UINT8 {
  KbcKeyboardConnected = 0x01,
  KbcMouseConnected    = 0x02,
};

// KbcOutputSource: the queue that supplied the byte in the output buffer.
enum KBC_OUTPUT_SOURCE : UINT8 {
  KbcSourceNone     = 0,
  KbcSourceKbdReply = 1,
  KbcSourceAuxReply = 2,
  KbcSourceKbdData  = 4,
  KbcSourceAuxData  = 8,
};

// High byte of KbcPending: whose command waits for its data byte.
enum : UINT16 {
  KbcPendingController = 0x6400,
  KbcPendingDevice     = 0x6000,
};

enum : UINT8 {
  KbcAuxPrefixCommand = 0xD4,   // routes the next device command to the mouse
  KbcFirstDeviceCommand = 0xE6,
};

// The controller's registers. Nothing resets them after load: starting or
// stopping legacy emulation leaves them as they are.
struct KBC_CONTROLLER_STATE {
  UINT8     KbcStatus        = 0x00;
  UINT8     KbcCommandByte   = 0x41;
  UINT8     KbcOutputByte    = 0x00;
  UINT8     KbcInputByte     = 0x00;
  UINT16    KbcPending       = 0x0000;
  UINT8     KbcLastCommand   = 0x00;
  UINT8     KbcKbdDisabled   = 0;
  UINT8     KbcAuxDisabled   = 0;
  UINT8     KbcDevicePresent = 0x00;
  UINT8     KbcOutputSource  = KbcSourceNone;
  // The pacing of data bytes, as a PS/2 link sends them: after the host has
  // read a scan code or mouse byte with another data byte waiting, that one
  // is loaded no sooner than a byte time later.
  UINT8     KbcDataPaced     = 0;        // 1: the waiting data byte is not due yet
  UINT32    KbcDataReadAt    = 0;        // PM timer at the read that started the wait
  // Not a register: what the PCH's interrupt-generation register was last
  // set to (0 neither, 1 IRQ1, 2 IRQ12: Chipset/Pch.h), as it is after
  // reset. The lines are written only when they change (KbcUpdateIrq);
  // starting and stopping emulation clear both (KbcLowerIrq).
  UINT8     KbcIrqDriven     = 0;
};

extern KBC_CONTROLLER_STATE  gKbc;

// A ring of 128 bytes holding at most 127: head equal to tail means empty,
// so one slot always stays free.
constexpr UINT16  KbcQueueRingSize  = 128;
constexpr UINT16  KbcQueueIndexMask = KbcQueueRingSize - 1;
constexpr UINT16  KbcQueueCapacity  = KbcQueueRingSize - 1;

struct KbcQueue {
  UINT8     Ring[KbcQueueRingSize] = {};
  UINT16    Head                   = 0;
  UINT16    Tail                   = 0;
};

static_assert (sizeof (KbcQueue) == 132, "KbcQueue is ring, head, tail");
static_assert (OFFSET_OF (KbcQueue, Head) == 128 && OFFSET_OF (KbcQueue, Tail) == 130, "KbcQueue field order");

struct KBC_QUEUES {
  KbcQueue    KbdDataQueue;    // scan codes
  KbcQueue    KbdReplyQueue;   // keyboard and controller replies
  KbcQueue    AuxDataQueue;    // mouse packet bytes
  KbcQueue    AuxReplyQueue;   // mouse replies
};

extern KBC_QUEUES  gKbcQueues;

// The emulated PS/2 devices' own settings.
struct KBC_DEVICE_STATE {
  UINT32    TypematicDelay         = 1789772;   // PM timer counts from a press to its first repeat: 500 ms
  UINT32    TypematicInterval      = 328124;    // PM timer counts between repeats: 10.9 a second
  UINT8     MouseResolution        = 2;      // 0-3: 1, 2, 4, 8 counts per millimetre
  UINT8     MouseScaling           = 0;      // 0 = 1:1, 1 = 2:1
  UINT8     MouseSampleRate        = 0x7D;   // as the host set it; only reported
  UINT8     MouseReportingDisabled = 0;      // 1: no packets are sent (after 0xF5, 0xF6, 0xFF)
  UINT8     MouseReady             = 0;      // packets are made only while 1
  UINT8     KbdScanningDisabled    = 0;      // 1: the keyboard sends no scan codes (after 0xF5)
  UINT8     KbdScanCodeSet         = 2;      // 1 or 2, chosen with 0xF0; 2 again after 0xFF
};

extern KBC_DEVICE_STATE  gKbcDevice;

//
// Command handlers of both dispatch tables: handler(command, data). A
// controller command that takes a data byte is called once, with it: the
// dispatcher holds the command in KbcPending until the byte comes. A device
// command that takes one is called twice (KbcDeviceCommands.h).
//
typedef VOID (*KBC_COMMAND_HANDLER) (UINT8 Command, UINT8 Data);

struct KBC_COMMAND_ENTRY {
  UINT8                  First;
  UINT8                  Last;
  BOOLEAN                TakesData;   // a two-byte command: the next byte is its data
  KBC_COMMAND_HANDLER    Handler;     // with TakesData, called with First and the data byte
};

constexpr UINTN  KbcCommandTableEntries       = 32;
constexpr UINTN  KbcDeviceCommandTableEntries = 26;

extern const KBC_COMMAND_ENTRY    KbcCommandTable[KbcCommandTableEntries];
extern const KBC_COMMAND_HANDLER  KbcDeviceCommandTable[KbcDeviceCommandTableEntries];

//
// Port-trap entry and register model.
//

// SMI handler of the port 0x60/0x64 trap: finds the trapping processor and
// serves its access. Ignores its arguments; always EFI_SUCCESS.
EFI_STATUS EFIAPI KbcTrapEntry (
  IN EFI_HANDLE  DispatchHandle,
  IN CONST VOID  *Context,
  IN OUT VOID    *CommBuffer,
  IN OUT UINTN   *CommBufferSize
  );
// Sets CurrentCpuIndex to the first processor whose saved I/O record shows
// port 0x60 or 0x64; with none, the index stays as it was.
VOID    KbcFindTrappingCpu ();
// Serves the one trapped access that the PCH reports, through the saved AL.
VOID    KbcDispatchTrap ();
// Puts Byte into the output buffer, sets the status bits of its side and
// lets the interrupt lines follow (KbcUpdateIrq).
VOID    KbcLoadOutputBuffer (UINT8 Byte, BOOLEAN FromAux);
// The controller's interrupt lines, from the output buffer's status bits and
// the command byte: IRQ12 for a waiting byte from the mouse side, IRQ1 for
// one from the keyboard side, each only where the command byte enables it;
// neither for an empty buffer. Writes the PCH's register only when that
// differs from what was driven last (KbcIrqDriven). Called wherever the
// output buffer or the command byte changes.
VOID    KbcUpdateIrq ();
// Drives neither line, whatever was driven last, as a read of port 0x60
// does: starting or stopping emulation begins from a register known to be
// clear.
VOID    KbcLowerIrq ();
// Serves KbcInputByte written to port 0x64 (or the data byte of a waiting
// controller command) through KbcCommandTable; records it in KbcLastCommand.
VOID    KbcDispatchCommand ();
// Serves KbcInputByte written to port 0x60: the data byte of a waiting
// command, or a device command through KbcDeviceCommandTable.
VOID    KbcDispatchData ();
// TRUE once a keyboard has been connected.
BOOLEAN KbcKeyboardPresent ();
// TRUE while the last controller command was 0xD4: the next device command
// goes to the mouse (TRUE), else to the keyboard (FALSE).
BOOLEAN KbcAuxRouted ();
// Ends the 0xD4 routing; the last step of every device-command handler.
VOID    KbcClearLastCommand ();
// The answer to a byte that is no command of the device it reaches (one
// below 0xE6, or a slot neither device uses): 0xFE from that device's side.
VOID    KbcUnknownDeviceCommand (UINT8 Command, UINT8 Data);

//
// Output queues and refill. A server returns TRUE when the refill chain
// stops with it (a byte loaded, or one that must wait), FALSE when the chain
// goes on.
//

// Appends Byte; a full queue (127 bytes) drops it and answers FALSE.
BOOLEAN KbcQueueStore (KbcQueue &Queue, UINT8 Byte);
// Appends the Length bytes of one code in order: the first byte that finds
// the queue full is dropped with the rest of the code. Returns how many were
// kept. Inline: the producers store every byte of every key this way.
inline UINTN
KbcQueueStoreCode (KbcQueue &Queue, CONST UINT8 *Bytes, UINTN Length)
{
  UINT16 Head = Queue.Head & KbcQueueIndexMask;
  UINT16 Tail = Queue.Tail & KbcQueueIndexMask;
  UINTN  Kept = 0;

  while (Kept < Length) {
    Queue.Ring[Tail] = Bytes[Kept];
    UINT16 Next = (UINT16)((Tail + 1) & KbcQueueIndexMask);
    if (Next == Head) {
      break;
    }
    Tail = Next;
    Kept++;
  }
  Queue.Tail = Tail;
  return Kept;
}
// Inline: every refill and every tick asks it of several queues.
inline BOOLEAN
KbcQueueEmpty (CONST KbcQueue &Queue)
{
  return (Queue.Head & KbcQueueIndexMask) == Queue.Tail;
}
// Discards every byte held.
VOID    KbcQueueFlush (KbcQueue &Queue);
// Bytes held, 0-127: lets a producer check for room before a multi-byte code.
UINT16  KbcQueueCount (CONST KbcQueue &Queue);
// Puts Byte back in front of the oldest byte, so it comes out next; a full
// queue drops it.
VOID    KbcQueuePutBack (KbcQueue &Queue, UINT8 Byte);
// The byte stored Back bytes before the end (1: the newest), whether or not
// it is still held; the queue is left as it is.
UINT8   KbcQueuePeekFromTail (CONST KbcQueue &Queue, UINT16 Back);
// Copies up to Size held bytes, oldest first, into Buffer without taking
// them; returns how many. For the platform's probe and tests: no SMI path
// loops over a queue's contents.
UINT16  KbcQueueCopyOut (CONST KbcQueue &Queue, UINT8 *Buffer, UINT16 Size);
// Empties the output buffer of a byte the host has not read yet, putting it
// back in front of the queue it came from. The interrupt lines are left to
// the byte the caller loads next (KbcLoadOutputBuffer).
VOID    KbcTakeBackOutputByte ();
// TRUE when a data byte may be loaded: the output buffer is empty and no
// command waits for its data.
BOOLEAN KbcDataMayLoad ();
// TRUE when a reply may be loaded: the output buffer is empty, or it holds
// an unread data byte, no command waits for its data and the byte's queue
// has room to take it back. A reply goes ahead of an unread data byte (which
// goes back to the front of its queue and follows), but never of an unread
// reply, never while a command waits for data, and never when the byte
// could not go back: then the reply waits until the host has read the byte.
inline BOOLEAN
KbcReplyMayLoad ()
{
  if ((gKbc.KbcStatus & KbcStatusOutputFull) == 0) {
    return TRUE;
  }
  if (gKbc.KbcPending != 0) {
    return FALSE;
  }
  switch (gKbc.KbcOutputSource) {
    case KbcSourceKbdData: return KbcQueueCount (gKbcQueues.KbdDataQueue) < KbcQueueCapacity;
    case KbcSourceAuxData: return KbcQueueCount (gKbcQueues.AuxDataQueue) < KbcQueueCapacity;
    default:               return FALSE;
  }
}
// Serve one queue, unchecked against the interrupt controllers.
BOOLEAN KbcServeKbdData ();
BOOLEAN KbcServeAuxData ();
BOOLEAN KbcServeKbdReply ();
BOOLEAN KbcServeAuxReply ();
// Serve a data queue unless the host is inside its IRQ1 handler; the
// keyboard side also holds back while IRQ12 is in service.
BOOLEAN KbcServeKbdDataChecked ();
BOOLEAN KbcServeAuxDataChecked ();
// Loads at most one byte: mouse reply, keyboard reply, scan code, mouse data.
VOID    KbcRefillOutputBuffer ();
// After a read of port 0x60: serves first the queue that supplied that byte.
// After a data byte, with another data byte waiting, only the replies: the
// data byte waits for its byte time.
VOID    KbcRefillAfterRead ();
// The refill by the queue that supplied the byte read last, without pacing.
VOID    KbcRefillFromSource ();

//
// Pacing, and the delivery of bytes held back. A data byte is held back
// while the output buffer is free and no command waits, yet it is not
// loaded: its byte time has not passed, or the host's interrupt handler is
// in service. Some later SMI must load it without help from the host; the
// repeat timer is kept running at a short period for that.
//

// A PS/2 link's byte time in ticks of the PM timer (3.579545 MHz): 1 ms,
// rounded down so that a tick of the 1-ms repeat timer finds the byte due.
constexpr UINT32  KbcByteTimeTicks = 3579;
// TRUE when a data byte may be loaded as far as pacing goes; reads the PM
// timer only while a paced byte waits, and ends the wait once it is due.
BOOLEAN KbcDataByteDue ();
// TRUE when a data byte waits on an enabled side. Inline, as the next one:
// every trapped access and every tick asks.
inline BOOLEAN
KbcDataWaiting ()
{
  return ((gKbc.KbcKbdDisabled == 0) && !KbcQueueEmpty (gKbcQueues.KbdDataQueue)) ||
         ((gKbc.KbcAuxDisabled == 0) && !KbcQueueEmpty (gKbcQueues.AuxDataQueue));
}

// TRUE when a data byte waits with the output buffer free and no command
// waiting: something other than the host holds it back. A byte that waits
// for the host (the output buffer is full, a command waits for its data
// byte) or for an enable is not held back: the host's own next access
// brings the SMI that loads it.
inline BOOLEAN
KbcByteHeldBack ()
{
  return ((gKbc.KbcStatus & KbcStatusOutputFull) == 0) && (gKbc.KbcPending == 0) && KbcDataWaiting ();
}
// For a later SMI (a status read, a timer tick): loads a held-back byte
// once it is due. Only the PM timer is read while its byte time runs.
VOID    KbcRetryHeldBack ();
// At the end of an SMI path that may leave a byte held back: makes sure the
// repeat timer comes back soon, or lets it go back to its usual period when
// nothing is held back any more.
VOID    KbcEnsureDelivery ();

#endif // KBC_H_
