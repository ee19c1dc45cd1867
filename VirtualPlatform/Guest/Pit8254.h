// SPDX-License-Identifier: BSD-2-Clause-Patent
// The 8254 interval timer at ports 0x40-0x43, clocked at 1.193182 MHz from
// virtual time: three channels in modes 0 to 5 (1 and 5 start at the count's
// write, as with a gate that is high), binary counts, the counter latch and
// the read-back command. Channel 0's output drives IRQ0; channel 2's gate
// and output are port 0x61's bits 0 and 5 (SystemPortB). A count written
// while a channel counts takes effect at once (the chip waits for the end
// of the period in modes 2 and 3); BCD counting is not modelled.
#pragma once

#include <cstdint>
#include <functional>

#include "Guest/PortDevice.h"
#include "VirtualTime.h"

namespace vp::guest {

class Pit8254 : public PortDevice {
public:
  static constexpr uint64_t ClockHz = 1193182;
  static constexpr uint16_t FirstPort = 0x40;
  static constexpr unsigned PortCount = 4;

  // Out0 is told channel 0's output level at every change.
  Pit8254(VirtualTime &Clock, std::function<void(bool High)> Out0);
  ~Pit8254() override;
  Pit8254(const Pit8254 &) = delete;
  Pit8254 &operator=(const Pit8254 &) = delete;

  uint32_t In(uint16_t Port, unsigned Width) override;
  void Out(uint16_t Port, unsigned Width, uint32_t Value) override;

  void SetGate(unsigned Channel, bool High);
  bool Output(unsigned Channel) const;

private:
  struct Channel {
    uint8_t Mode = 0;
    uint8_t Access = 3; // 1: low byte, 2: high byte, 3: low then high
    uint32_t Reload = 0x10000;
    bool Loaded = false; // a count was written since the control word
    bool Running = false;
    bool Gate = true;
    bool HeldOutput = false;  // the output while not counting
    uint64_t StartTick = 0;   // when the count began (or resumed)
    uint64_t Accumulated = 0; // ticks counted before a pause of the gate
    bool WriteHigh = false;   // the next count byte is the high one
    uint8_t LowByte = 0;
    bool ReadHigh = false;
    bool CountLatched = false;
    uint16_t Latched = 0;
    bool StatusLatched = false;
    uint8_t Status = 0;
    bool NullCount = true;
  };

  uint64_t Ticks() const;
  uint64_t Elapsed(const Channel &C) const;
  uint16_t Count(const Channel &C) const;
  bool OutputOf(const Channel &C) const;
  uint8_t StatusOf(const Channel &C) const;
  uint8_t ReadData(Channel &C);
  void WriteData(Channel &C, uint8_t Value);
  void WriteControl(uint8_t Value);
  void Load(Channel &C, uint32_t Count);
  void Rearm(); // channel 0: tells its output and schedules its next change
  void Schedule(uint64_t AfterElapsed);

  VirtualTime &Time;
  std::function<void(bool)> Out0;
  Channel Channels[3];
  VirtualTime::EventId Pending = 0;
};

} // namespace vp::guest
