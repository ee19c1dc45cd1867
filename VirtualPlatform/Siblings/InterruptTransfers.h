// SPDX-License-Identifier: BSD-2-Clause-Patent
// The asynchronous interrupt transfers of one host controller, as its
// driver keeps them: each is polled once per period while the controller
// runs; a poll that brings data or an error completes the transfer, sets
// USBSTS and leaves the completion waiting until the driver's
// transfer-complete service hands it to the callback. A waiting transfer is
// not polled again; after its callback it is polled anew.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <list>

#include "TraceEvent.h"
#include "Usb/UsbDevice.h"
#include "VirtualTime.h"

namespace vp {

class EhciController;

struct InterruptTransferRequest {
  uint8_t DeviceAddress = 0;
  uint8_t Endpoint = 0;
  uint64_t PeriodMicroseconds = 0;
  size_t DataLength = 0;
  EFI_ASYNC_USB_TRANSFER_CALLBACK Callback = nullptr;
  void *Context = nullptr;
};

class InterruptTransfers {
public:
  // Poll asks the device (or the pseudo device) what this poll brings.
  using PollFunction = std::function<InterruptPoll(const InterruptTransferRequest &Request)>;

  InterruptTransfers(VirtualTime &Time, EhciController &Controller, PollFunction Poll);
  ~InterruptTransfers() { DropAll(); }
  InterruptTransfers(const InterruptTransfers &) = delete;
  InterruptTransfers &operator=(const InterruptTransfers &) = delete;

  void Start(const InterruptTransferRequest &Request);
  // Removes the first transfer to that device and endpoint.
  bool Cancel(uint8_t DeviceAddress, uint8_t Endpoint);
  void DropDevice(uint8_t DeviceAddress);
  void DropAll();

  // Runs the callbacks of the transfers completed so far, in completion order.
  void DeliverCompleted();

  unsigned Count(uint8_t DeviceAddress, uint8_t Endpoint) const;
  size_t Waiting() const { return Completed.size(); }
  bool WaitingFor(uint8_t DeviceAddress) const;

  std::function<void(const TraceEvent &Event)> Trace;
  // Runs right before a completion's callback: what happens to the device
  // while its completion runs (an unplug, say) happens here.
  std::function<void(const InterruptTransferRequest &Request)> BeforeCallback;

private:
  struct Transfer {
    uint64_t Id;
    InterruptTransferRequest Request;
    VirtualTime::EventId NextPoll = 0;
    bool Done = false;
    InterruptPoll Outcome;
  };

public:
  // The transfers in flight and completed, for a snapshot of the USB side
  // (the clock's poll events name transfers by their number, not address).
  struct Saved {
    std::list<Transfer> Transfers;
    std::deque<uint64_t> Completed;
    uint64_t NextId;
  };
  Saved Save() const { return {Transfers, Completed, NextId}; }
  void Restore(const Saved &Copy)
  {
    Transfers = Copy.Transfers;
    Completed = Copy.Completed;
    NextId = Copy.NextId;
  }

private:
  void SchedulePoll(Transfer &Entry);
  void PollNow(uint64_t Id);
  Transfer *Find(uint64_t Id);
  void Erase(std::list<Transfer>::iterator It);

  VirtualTime &Clock;
  EhciController &Hc;
  PollFunction Poll;
  std::list<Transfer> Transfers;
  std::deque<uint64_t> Completed;
  uint64_t NextId = 1;
};

} // namespace vp
