// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "VirtualTime.h"

namespace vp {

VirtualTime::EventId VirtualTime::ScheduleAt(uint64_t At, Event Action)
{
  const EventId Id = NextId++;
  // A past time becomes now, so running the event does not set the clock back.
  if (At < Current) {
    At = Current;
  }
  Events.emplace(Key{At, Id}, std::move(Action));
  // Holds the clamped time, from which Cancel rebuilds the event's key.
  When[Id] = At;
  return Id;
}

void VirtualTime::Cancel(EventId Id)
{
  auto It = When.find(Id);
  if (It == When.end()) {
    return;
  }
  Events.erase(Key{It->second, Id});
  When.erase(It);
}

bool VirtualTime::Pending(EventId Id) const
{
  return When.count(Id) != 0;
}

bool VirtualTime::NextEventAt(uint64_t &At) const
{
  if (Events.empty()) {
    return false;
  }
  At = Events.begin()->first.At;
  return true;
}

void VirtualTime::Advance(uint64_t Microseconds)
{
  const uint64_t Target = Current + Microseconds;
  // The front is looked up anew each round: in Advance(50) from 100, an event at 120 that
  // schedules another for 140 gets both run.
  while (!Events.empty() && Events.begin()->first.At <= Target) {
    auto It = Events.begin();
    const Key Due = It->first;
    Event Action = std::move(It->second);
    // Removed before the action runs, so the action may schedule or cancel events and finds its
    // own Id no longer pending.
    Events.erase(It);
    When.erase(Due.Id);
    // The action sees its due time as now, not Target.
    Current = Due.At;
    Action();
  }
  Current = Target;
}

} // namespace vp
