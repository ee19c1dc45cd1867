// SPDX-License-Identifier: BSD-2-Clause-Patent
// Virtual time in microseconds. Devices schedule their work at points in
// time; advancing the clock runs what falls due, in time order.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

namespace vp {

class VirtualTime {
public:
  using Event = std::function<void()>;
  using EventId = uint64_t;

  uint64_t Now() const { return Current; }

  // Runs Action when the clock reaches At (at once on the next Advance if At
  // lies in the past). Events at the same time run in the order scheduled.
  EventId ScheduleAt(uint64_t At, Event Action);
  EventId ScheduleIn(uint64_t Delay, Event Action) { return ScheduleAt(Current + Delay, std::move(Action)); }
  void Cancel(EventId Id);
  bool Pending(EventId Id) const;

  // When the earliest scheduled event falls due; false when none is pending.
  // A host that reacts between events (an interrupt-driven one) steps to it.
  bool NextEventAt(uint64_t &At) const;

  // Moves the clock forward by Microseconds, running each due event with the
  // clock set to its time. An event may schedule further events.
  void Advance(uint64_t Microseconds);

private:
  struct Key {
    uint64_t At;
    EventId Id;
    bool operator<(const Key &Other) const { return At != Other.At ? At < Other.At : Id < Other.Id; }
  };
  uint64_t Current = 0;
  EventId NextId = 1;
  std::map<Key, Event> Events;
  std::map<EventId, uint64_t> When;
};

} // namespace vp
