// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Siblings/InterruptTransfers.h"

#include <algorithm>
#include <cstdio>

#include "Usb/EhciController.h"

namespace vp {

// Splits each transfer into polling on the virtual clock and a later delivery step, joined by the
// Completed queue. Start schedules the first poll; PollNow schedules the next one and, when the
// device brings data or an error, parks the outcome in the entry, queues its number and tells the
// controller. DeliverCompleted later takes the queue, clears Done so that polling resumes, and
// runs the callbacks. Clock events and the queue hold transfer numbers, resolved through Find, so
// a number whose transfer is gone is skipped.
InterruptTransfers::InterruptTransfers(VirtualTime &Time, EhciController &Controller, PollFunction PollDevice)
  : Clock(Time), Hc(Controller), Poll(std::move(PollDevice))
{
}

void InterruptTransfers::Start(const InterruptTransferRequest &Request)
{
  Transfers.push_back(Transfer{NextId++, Request, 0, false, {}});
  SchedulePoll(Transfers.back());
}

void InterruptTransfers::SchedulePoll(Transfer &Entry)
{
  // The event captures the number because the entry's address does not survive a cancel or a
  // Restore, which replaces the list nodes.
  const uint64_t Id = Entry.Id;
  Entry.NextPoll = Clock.ScheduleIn(Entry.Request.PeriodMicroseconds, [this, Id] { PollNow(Id); });
}

InterruptTransfers::Transfer *InterruptTransfers::Find(uint64_t Id)
{
  for (Transfer &Entry : Transfers) {
    if (Entry.Id == Id) {
      return &Entry;
    }
  }
  return nullptr;
}

void InterruptTransfers::PollNow(uint64_t Id)
{
  Transfer *Entry = Find(Id);
  if (Entry == nullptr) {
    return;
  }
  // Comes before the checks so that the period keeps running while the transfer waits for delivery
  // or the controller is stopped; such polls just ask nothing.
  SchedulePoll(*Entry);
  if (Entry->Done || !Hc.Running()) {
    return;
  }
  InterruptPoll Outcome = Poll(Entry->Request);
  if (Outcome.What == InterruptPoll::Nak) {
    return;
  }
  Entry->Done = true;
  // The local Outcome is moved from here on, so the code below reads the entry's copy.
  Entry->Outcome = std::move(Outcome);
  Completed.push_back(Id);
  const bool Error = Entry->Outcome.What == InterruptPoll::Error;
  if (Trace) {
    Trace({
      .What = TraceWhat::UsbCompletes,
      .Controller = static_cast<int>(Hc.Index()),
      .Address = Entry->Request.DeviceAddress,
      .Endpoint = Entry->Request.Endpoint,
      .UsbStatus = Entry->Outcome.Result,
      .Length = Entry->Outcome.Bytes.size(),
    });
  }
  Hc.TransferDone(Error); // may run the SMI at once: Entry is not touched after this
}

void InterruptTransfers::DeliverCompleted()
{
  std::deque<uint64_t> Due;
  // Taking the whole batch leaves Completed empty, so a transfer that completes while the
  // callbacks run waits for the next call.
  Due.swap(Completed);
  for (uint64_t Id : Due) {
    Transfer *Entry = Find(Id);
    if (Entry == nullptr || !Entry->Done) {
      continue; // cancelled meanwhile
    }
    // Done is cleared, and outcome and request are taken out, before any outside code runs: the
    // callback may erase the entry.
    Entry->Done = false;
    const InterruptPoll Outcome = std::move(Entry->Outcome);
    const InterruptTransferRequest Request = Entry->Request;
    // The callback gets its own copy: it may cancel the transfer it is told about.
    std::vector<uint8_t> Data = Outcome.Bytes;
    uint8_t Empty = 0;
    if (BeforeCallback) {
      BeforeCallback(Request);
    }
    // An error gives a null pointer and length 0, while a successful poll without data gives a
    // valid pointer and length 0, so the callback can tell them apart.
    void *Pointer = Outcome.What == InterruptPoll::Error ? nullptr : (Data.empty() ? &Empty : Data.data());
    Request.Callback(Pointer, Outcome.What == InterruptPoll::Error ? 0 : Data.size(), Request.Context, Outcome.Result);
  }
}

void InterruptTransfers::Erase(std::list<Transfer>::iterator It)
{
  // A number can live in the clock, in Completed and in the list; all three are cleared, the node
  // last because the other steps read from it.
  Clock.Cancel(It->NextPoll);
  const uint64_t Id = It->Id;
  Completed.erase(std::remove(Completed.begin(), Completed.end(), Id), Completed.end());
  Transfers.erase(It);
}

bool InterruptTransfers::Cancel(uint8_t DeviceAddress, uint8_t Endpoint)
{
  for (auto It = Transfers.begin(); It != Transfers.end(); ++It) {
    if (It->Request.DeviceAddress == DeviceAddress && It->Request.Endpoint == Endpoint) {
      Erase(It);
      return true;
    }
  }
  return false;
}

void InterruptTransfers::DropDevice(uint8_t DeviceAddress)
{
  for (auto It = Transfers.begin(); It != Transfers.end();) {
    // Taken before Erase, which invalidates It but no other iterator of the list.
    auto Next = std::next(It);
    if (It->Request.DeviceAddress == DeviceAddress) {
      Erase(It);
    }
    It = Next;
  }
}

void InterruptTransfers::DropAll()
{
  while (!Transfers.empty()) {
    Erase(Transfers.begin());
  }
}

unsigned InterruptTransfers::Count(uint8_t DeviceAddress, uint8_t Endpoint) const
{
  return static_cast<unsigned>(std::count_if(Transfers.begin(), Transfers.end(), [&](const Transfer &Entry) {
    return Entry.Request.DeviceAddress == DeviceAddress && Entry.Request.Endpoint == Endpoint;
  }));
}

bool InterruptTransfers::WaitingFor(uint8_t DeviceAddress) const
{
  // Goes by Done rather than by the queue: during DeliverCompleted the rest of the batch still
  // counts here, though Waiting() no longer includes it.
  return std::any_of(Transfers.begin(), Transfers.end(),
                     [&](const Transfer &Entry) { return Entry.Done && Entry.Request.DeviceAddress == DeviceAddress; });
}

} // namespace vp
