#include "Scenario/TraceLine.h"

#include <cstdio>

namespace vp::scenario {

namespace {

const char *TraceKindName(TraceKind Kind)
{
  switch (Kind) {
    case TraceKind::PortAccess: return "port";
    case TraceKind::Smi: return "smi ";
    case TraceKind::UsbTransfer: return "usb ";
    case TraceKind::Irq: return "irq ";
  }
  return "?   ";
}

std::string TraceTime(uint64_t Microseconds)
{
  char Text[32];
  std::snprintf(Text, sizeof Text, "%10.3f ms", static_cast<double>(Microseconds) / 1e3);
  return Text;
}

// Some parts start their text with the kind the column already shows.
std::string WithoutKindPrefix(const std::string &Text)
{
  for (const char *Prefix : {"SMI: ", "usb: "}) {
    const std::string Head = Prefix;
    if (Text.rfind(Head, 0) == 0) {
      return Text.substr(Head.size());
    }
  }
  return Text;
}

} // namespace

std::string TraceLine(TraceKind Kind, uint64_t Microseconds, const std::string &Text)
{
  return "  [" + TraceTime(Microseconds) + "] " + TraceKindName(Kind) + "  " + WithoutKindPrefix(Text);
}

} // namespace vp::scenario
