// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Guest/AcpiDsdt.h"

#include "Guest/AcpiTableHeader.h"

#include <string>

namespace vp::guest {

namespace {

using Bytes = std::vector<uint8_t>;

// AML opcodes and resource-descriptor tags used below.
constexpr uint8_t ScopeOp = 0x10;
constexpr uint8_t NameOp = 0x08;
constexpr uint8_t BufferOp = 0x11;
constexpr uint8_t BytePrefix = 0x0a;
constexpr uint8_t DWordPrefix = 0x0c;
constexpr uint8_t ExtOpPrefix = 0x5b;
constexpr uint8_t DeviceOp = 0x82;
constexpr uint8_t RootChar = 0x5c;
constexpr uint8_t IoPortTag = 0x47;
constexpr uint8_t IrqNoFlagsTag = 0x22;
constexpr uint8_t EndTag = 0x79;

void Append(Bytes &Out, const Bytes &More)
{
  Out.insert(Out.end(), More.begin(), More.end());
}

Bytes NameSeg(const std::string &Name)
{
  Bytes Out(Name.begin(), Name.end());
  Out.resize(4, '_');
  return Out;
}

// A package: its length (of itself and the body) in one to three bytes,
// then the body.
Bytes Package(const Bytes &Body)
{
  Bytes Out;
  const size_t Length = Body.size();
  if (Length + 1 < 0x40) {
    Out.push_back(static_cast<uint8_t>(Length + 1));
  } else if (Length + 2 < 0x1000) {
    const size_t Total = Length + 2;
    Out.push_back(static_cast<uint8_t>(0x40 | (Total & 0x0f)));
    Out.push_back(static_cast<uint8_t>(Total >> 4));
  } else {
    const size_t Total = Length + 3;
    Out.push_back(static_cast<uint8_t>(0x80 | (Total & 0x0f)));
    Out.push_back(static_cast<uint8_t>(Total >> 4));
    Out.push_back(static_cast<uint8_t>(Total >> 12));
  }
  Append(Out, Body);
  return Out;
}

// A compressed EISA id ("PNP0303") as the 32-bit integer AML carries.
Bytes EisaId(const char *Id)
{
  auto Letter = [](char C) { return static_cast<unsigned>(C - '@') & 0x1f; };
  auto Hex = [](char C) { return static_cast<unsigned>(C <= '9' ? C - '0' : C - 'A' + 10); };
  const unsigned Vendor = Letter(Id[0]) << 10 | Letter(Id[1]) << 5 | Letter(Id[2]);
  return {DWordPrefix, static_cast<uint8_t>(Vendor >> 8), static_cast<uint8_t>(Vendor),
          static_cast<uint8_t>(Hex(Id[3]) << 4 | Hex(Id[4])), static_cast<uint8_t>(Hex(Id[5]) << 4 | Hex(Id[6]))};
}

Bytes Name(const std::string &Seg, const Bytes &Value)
{
  Bytes Out = {NameOp};
  Append(Out, NameSeg(Seg));
  Append(Out, Value);
  return Out;
}

Bytes Buffer(const Bytes &Content)
{
  Bytes Body = {BytePrefix, static_cast<uint8_t>(Content.size())};
  Append(Body, Content);
  Bytes Out = {BufferOp};
  Append(Out, Package(Body));
  return Out;
}

// One port, 16-bit decode, length 1.
Bytes IoPort(uint16_t Port)
{
  const auto Low = static_cast<uint8_t>(Port);
  const auto High = static_cast<uint8_t>(Port >> 8);
  return {IoPortTag, 0x01, Low, High, Low, High, 0x01, 0x01};
}

Bytes Irq(unsigned Line)
{
  const unsigned Mask = 1u << Line;
  return {IrqNoFlagsTag, static_cast<uint8_t>(Mask), static_cast<uint8_t>(Mask >> 8)};
}

Bytes ResourceTemplate(const Bytes &Descriptors)
{
  Bytes Content = Descriptors;
  Append(Content, {EndTag, 0x00}); // checksum 0: the descriptors count as valid
  return Buffer(Content);
}

Bytes Device(const std::string &Seg, const char *Hid, const Bytes &Resources)
{
  Bytes Body = NameSeg(Seg);
  Append(Body, Name("_HID", EisaId(Hid)));
  Append(Body, Name("_CRS", ResourceTemplate(Resources)));
  Bytes Out = {ExtOpPrefix, DeviceOp};
  Append(Out, Package(Body));
  return Out;
}

} // namespace

std::vector<uint8_t> BuildPs2Dsdt(bool WithKeyboard)
{
  Bytes Keyboard = IoPort(0x60);
  Append(Keyboard, IoPort(0x64));
  Append(Keyboard, Irq(1));

  Bytes Scope = {RootChar};
  Append(Scope, NameSeg("_SB_"));
  if (WithKeyboard)
    Append(Scope, Device("KBD", "PNP0303", Keyboard));
  Append(Scope, Device("MOU", "PNP0F13", Irq(12)));

  Bytes Body = {ScopeOp};
  Append(Body, Package(Scope));
  return AcpiTable("DSDT", 1, Body);
}

} // namespace vp::guest
