// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  The four output queues and the servers that move one byte at a time into
  the output buffer. A refill loads at most one byte and never loops over a
  queue's contents.
**/
#include "Chipset/LegacyPic.h"
#include "Chipset/Pch.h"
#include "Kbc.h"

KBC_QUEUES  gKbcQueues;

namespace {

// Moves the oldest byte of Queue into the output buffer.
VOID
LoadFromQueue (KbcQueue &Queue, KBC_OUTPUT_SOURCE Source, BOOLEAN FromAux)
{
  gKbc.KbcOutputSource = Source;
  KbcLoadOutputBuffer (Queue.Ring[Queue.Head & KbcQueueIndexMask], FromAux);
  Queue.Head = (UINT16)((Queue.Head + 1) & KbcQueueIndexMask);
}

BOOLEAN
ServeData (KbcQueue &Queue, UINT8 Disabled, KBC_OUTPUT_SOURCE Source, BOOLEAN FromAux)
{
  if ((Disabled == 1) || KbcQueueEmpty (Queue)) {
    return FALSE;
  }
  if (!KbcDataMayLoad ()) {
    return TRUE;
  }
  LoadFromQueue (Queue, Source, FromAux);
  return TRUE;
}

BOOLEAN
ServeReply (KbcQueue &Queue, KBC_OUTPUT_SOURCE Source, BOOLEAN FromAux)
{
  if (KbcQueueEmpty (Queue)) {
    return FALSE;
  }
  if (!KbcReplyMayLoad ()) {
    return TRUE;
  }
  // An unread data byte makes way: it goes back to the front of its queue
  // (KbcReplyMayLoad made sure of the room) and follows the reply. The lines
  // follow the reply's side once it is loaded.
  if ((gKbc.KbcStatus & KbcStatusOutputFull) != 0) {
    KbcTakeBackOutputByte ();
  }
  LoadFromQueue (Queue, Source, FromAux);
  return TRUE;
}

} // namespace

BOOLEAN
KbcQueueStore (KbcQueue &Queue, UINT8 Byte)
{
  UINT16 Tail = Queue.Tail & KbcQueueIndexMask;

  Queue.Ring[Tail] = Byte;
  UINT16 Next = (UINT16)((Tail + 1) & KbcQueueIndexMask);
  if (Next == (Queue.Head & KbcQueueIndexMask)) {
    // Full: keep the 127 older bytes, drop the newest.
    Queue.Tail = Tail;
    return FALSE;
  }
  Queue.Tail = Next;
  return TRUE;
}

VOID
KbcQueueFlush (KbcQueue &Queue)
{
  Queue.Head = 0;
  Queue.Tail = 0;
}

UINT16
KbcQueueCount (CONST KbcQueue &Queue)
{
  return (UINT16)((Queue.Tail - Queue.Head) & KbcQueueIndexMask);
}

VOID
KbcQueuePutBack (KbcQueue &Queue, UINT8 Byte)
{
  if (KbcQueueCount (Queue) == KbcQueueCapacity) {
    return;
  }
  Queue.Head             = (UINT16)((Queue.Head - 1) & KbcQueueIndexMask);
  Queue.Ring[Queue.Head] = Byte;
}

UINT8
KbcQueuePeekFromTail (CONST KbcQueue &Queue, UINT16 Back)
{
  return Queue.Ring[(Queue.Tail - Back) & KbcQueueIndexMask];
}

UINT16
KbcQueueCopyOut (CONST KbcQueue &Queue, UINT8 *Buffer, UINT16 Size)
{
  UINT16 Count = 0;

  for (UINT16 At = Queue.Head & KbcQueueIndexMask; (At != (Queue.Tail & KbcQueueIndexMask)) && (Count < Size);
       At = (UINT16)((At + 1) & KbcQueueIndexMask)) {
    Buffer[Count++] = Queue.Ring[At];
  }
  return Count;
}

VOID
KbcTakeBackOutputByte ()
{
  KbcQueue *Source;

  if ((gKbc.KbcStatus & KbcStatusOutputFull) == 0) {
    return;
  }
  switch (gKbc.KbcOutputSource) {
    case KbcSourceKbdReply: Source = &gKbcQueues.KbdReplyQueue; break;
    case KbcSourceAuxReply: Source = &gKbcQueues.AuxReplyQueue; break;
    case KbcSourceKbdData:  Source = &gKbcQueues.KbdDataQueue;  break;
    case KbcSourceAuxData:  Source = &gKbcQueues.AuxDataQueue;  break;
    default:                return;
  }
  KbcQueuePutBack (*Source, gKbc.KbcOutputByte);
  gKbc.KbcStatus &= (UINT8)~KbcStatusOutputFull;
}

// The byte time is looked at last, so the PM timer is read only when a data
// byte could otherwise be loaded now.
BOOLEAN
KbcDataMayLoad ()
{
  return ((gKbc.KbcStatus & KbcStatusOutputFull) == 0) && (gKbc.KbcPending == 0) && KbcDataByteDue ();
}

BOOLEAN
KbcServeKbdData ()
{
  return ServeData (gKbcQueues.KbdDataQueue, gKbc.KbcKbdDisabled, KbcSourceKbdData, FALSE);
}

BOOLEAN
KbcServeAuxData ()
{
  return ServeData (gKbcQueues.AuxDataQueue, gKbc.KbcAuxDisabled, KbcSourceAuxData, TRUE);
}

BOOLEAN
KbcServeKbdReply ()
{
  return ServeReply (gKbcQueues.KbdReplyQueue, KbcSourceKbdReply, FALSE);
}

BOOLEAN
KbcServeAuxReply ()
{
  return ServeReply (gKbcQueues.AuxReplyQueue, KbcSourceAuxReply, TRUE);
}

// No queue holds a byte that a server could load: the servers below would
// all do nothing, so they are not asked, and the interrupt controllers are
// left as the host set them.
BOOLEAN
NothingWaits ()
{
  return !KbcDataWaiting () && KbcQueueEmpty (gKbcQueues.KbdReplyQueue) && KbcQueueEmpty (gKbcQueues.AuxReplyQueue);
}

// While the host is inside its IRQ12 handler, no keyboard byte may slip in
// ahead of the rest of a mouse packet; inside its IRQ1 handler, no new data
// byte is loaded until a later refill.
BOOLEAN
KbcServeKbdDataChecked ()
{
  if (NothingWaits ()) {
    return FALSE;
  }
  if (LegacyPicIrq12InService ()) {
    return TRUE;
  }
  if (LegacyPicIrq1InService ()) {
    return FALSE;
  }
  return KbcServeKbdData ();
}

BOOLEAN
KbcServeAuxDataChecked ()
{
  if (NothingWaits ()) {
    return FALSE;
  }
  if (LegacyPicIrq1InService ()) {
    return FALSE;
  }
  return KbcServeAuxData ();
}

// The interrupt controllers are read only when a data byte could be loaded
// now: one waits on an enabled side, the output buffer is free and no
// command waits for its data. The in-service bits then decide as in
// KbcServeKbdDataChecked and KbcServeAuxDataChecked, each read once; the
// byte time is looked at last.
VOID
KbcRefillOutputBuffer ()
{
  if (KbcServeAuxReply ()) {
    return;
  }
  if (KbcServeKbdReply ()) {
    return;
  }
  BOOLEAN Kbd = (gKbc.KbcKbdDisabled == 0) && !KbcQueueEmpty (gKbcQueues.KbdDataQueue);
  BOOLEAN Aux = (gKbc.KbcAuxDisabled == 0) && !KbcQueueEmpty (gKbcQueues.AuxDataQueue);
  if ((!Kbd && !Aux) || ((gKbc.KbcStatus & KbcStatusOutputFull) != 0) || (gKbc.KbcPending != 0)) {
    return;
  }
  if (LegacyPicIrq12InService () || LegacyPicIrq1InService ()) {
    return;
  }
  if (Kbd) {
    KbcServeKbdData ();
  } else {
    KbcServeAuxData ();
  }
}

// A data byte read with another data byte waiting starts that byte's wait
// for the byte time; only the replies may come meanwhile, so nothing else is
// looked at (the interrupt controllers neither).
VOID
KbcRefillAfterRead ()
{
  UINT8   Source    = gKbc.KbcOutputSource;
  BOOLEAN DataWaits = KbcDataWaiting ();

  if (!DataWaits && KbcQueueEmpty (gKbcQueues.KbdReplyQueue) && KbcQueueEmpty (gKbcQueues.AuxReplyQueue)) {
    return;                                   // NothingWaits
  }
  if (((Source == KbcSourceKbdData) || (Source == KbcSourceAuxData)) && DataWaits) {
    UINT32 Now = 0;
    if (!EFI_ERROR (PchReadPmTimer (&Now))) {
      gKbc.KbcDataPaced  = 1;
      gKbc.KbcDataReadAt = Now;
      if (!KbcServeAuxReply ()) {
        KbcServeKbdReply ();
      }
      return;
    }
  }
  KbcRefillFromSource ();
}

// Serves first the queue that supplied the byte read last, so that the bytes
// of one reply or one mouse packet follow each other.
VOID
KbcRefillFromSource ()
{
  BOOLEAN HadSomething;

  switch (gKbc.KbcOutputSource) {
    case KbcSourceAuxReply: HadSomething = KbcServeAuxReply ();       break;
    case KbcSourceKbdReply: HadSomething = KbcServeKbdReply ();       break;
    case KbcSourceAuxData:  HadSomething = KbcServeAuxDataChecked (); break;
    case KbcSourceKbdData:  HadSomething = KbcServeKbdDataChecked (); break;
    default:                return;
  }
  if (!HadSomething) {
    KbcRefillOutputBuffer ();
  }
}
