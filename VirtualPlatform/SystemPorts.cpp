// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "SystemPorts.h"

namespace vp {

void ResetControl::Write(uint8_t NewValue)
{
  const bool Rising = (Value & 0x04) == 0 && (NewValue & 0x04) != 0;
  Value = NewValue;
  if (Rising) {
    ++Resets;
    HardReset = (NewValue & 0x02) != 0;
  }
}

uint8_t DebugSerial::Read(uint16_t Port) const
{
  if (Port == Base + 3) {
    return LineControl;
  }
  return Port == Base + 5 ? 0x60 : 0x00; // line status: transmitter empty
}

void DebugSerial::Write(uint16_t Port, uint8_t Value)
{
  if (Port == Base + 3) {
    LineControl = Value;
    return;
  }
  if (Port != Base || (LineControl & 0x80) != 0) {
    return; // divisor, FIFO and modem control: nothing to model
  }
  if (Value == '\n') {
    Lines.push_back(Partial);
    Partial.clear();
  } else if (Value != '\r') {
    Partial.push_back(static_cast<char>(Value));
  }
}

} // namespace vp
