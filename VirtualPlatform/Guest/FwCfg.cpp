// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "Guest/FwCfg.h"

#include <algorithm>

namespace vp::guest {

namespace {

// Keeps the numbered items and named files of the configuration device and serves them byte by
// byte through its two ports. SetItem and AddFile fill the item map; AddFile also has
// RebuildDirectory write the listing afresh as an item of its own, so that a guest reads it like
// the others. Out chooses the item and rewinds, and In then draws on NextByte, which moves the
// offset that both share.
void PutBigEndian(std::vector<uint8_t> &Out, uint64_t Value, unsigned Bytes)
{
  for (unsigned Index = Bytes; Index-- > 0;)
    Out.push_back(static_cast<uint8_t>(Value >> (8 * Index)));
}

std::vector<uint8_t> LittleEndian(uint64_t Value, unsigned Bytes)
{
  std::vector<uint8_t> Out;
  for (unsigned Index = 0; Index < Bytes; ++Index)
    Out.push_back(static_cast<uint8_t>(Value >> (8 * Index)));
  return Out;
}

// The selector's write-channel bit asks for writing, which the port
// interface does not offer: the item read is the same.
constexpr uint16_t WriteChannel = 0x4000;

} // namespace

FwCfg::FwCfg()
{
  SetItem(Signature, {'Q', 'E', 'M', 'U'});
  SetItem(Id, LittleEndian(1, 4));
  RebuildDirectory();
}

void FwCfg::SetItem(uint16_t Key, std::vector<uint8_t> Bytes)
{
  Items[Key] = std::move(Bytes);
}

void FwCfg::SetItem16(uint16_t Key, uint16_t Value)
{
  SetItem(Key, LittleEndian(Value, 2));
}

void FwCfg::SetItem64(uint16_t Key, uint64_t Value)
{
  SetItem(Key, LittleEndian(Value, 8));
}

uint16_t FwCfg::AddFile(const std::string &Name, std::vector<uint8_t> Bytes)
{
  // A name of 56 characters would leave no room for the terminating zero, so 55 is the longest
  // taken.
  if (Name.empty() || Name.size() >= FileNameSize)
    return 0;
  auto Found = Files.find(Name);
  // A known name keeps its selector and has its contents replaced; a new one takes the next
  // number, the first being 0x20.
  uint16_t Key = Found != Files.end() ? Found->second : NextFileKey++;
  Files[Name] = Key;
  SetItem(Key, std::move(Bytes));
  RebuildDirectory();
  return Key;
}

const std::vector<uint8_t> *FwCfg::Item(uint16_t Key) const
{
  auto Found = Items.find(Key);
  return Found == Items.end() ? nullptr : &Found->second;
}

const std::vector<uint8_t> *FwCfg::File(const std::string &Name) const
{
  auto Found = Files.find(Name);
  return Found == Files.end() ? nullptr : Item(Found->second);
}

void FwCfg::RebuildDirectory()
{
  std::vector<uint8_t> Dir;
  PutBigEndian(Dir, Files.size(), 4);
  for (const auto &[Name, Key] : Files) {
    // One entry is 4 + 2 + 2 + 56 = 64 bytes, which is DirEntrySize.
    PutBigEndian(Dir, Items[Key].size(), 4);
    PutBigEndian(Dir, Key, 2);
    PutBigEndian(Dir, 0, 2);
    std::vector<uint8_t> Field(FileNameSize, 0);
    std::copy(Name.begin(), Name.end(), Field.begin());
    Dir.insert(Dir.end(), Field.begin(), Field.end());
  }
  Items[FileDir] = std::move(Dir);
}

uint8_t FwCfg::NextByte()
{
  auto Found = Items.find(Selected);
  if (Found == Items.end() || Offset >= Found->second.size())
    return 0;
  return Found->second[Offset++];
}

uint32_t FwCfg::In(uint16_t Port, unsigned Width)
{
  if (Port != DataPort)
    return 0; // the selector reads back nothing on the port interface
  uint32_t Value = 0;
  // A wide read takes successive bytes, lowest first: four bytes of "QEMU" give 0x554D4551.
  for (unsigned Index = 0; Index < Width && Index < 4; ++Index)
    Value |= static_cast<uint32_t>(NextByte()) << (8 * Index);
  return Value;
}

void FwCfg::Out(uint16_t Port, unsigned Width, uint32_t Value)
{
  if (Port != SelectorPort || Width < 2)
    return;
  Selected = static_cast<uint16_t>(Value) & static_cast<uint16_t>(~WriteChannel);
  Offset = 0;
}

} // namespace vp::guest
