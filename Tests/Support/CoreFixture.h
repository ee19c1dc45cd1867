// SPDX-License-Identifier: BSD-2-Clause-Patent
// A fresh virtual platform with the core loaded through its driver entry
// point, the sibling stand-ins for the host-controller and bus drivers, and
// the GUIDed SMIs as boot firmware sends them (messages in normal RAM).
// StartedFixture has also attached the siblings and sent command 1.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "Chipset/Pch.h"
#include "Kbc.h"
#include "Platform/ServicesTables.h"
#include "RepeatTimer.h"
#include "SaveStateAccess.h"
#include "SiblingStandIns.h"
#include "UsbSmm/Core/UsbSmmCore.h"
#include "UsbSmmGuids.h"
#include "VirtualPlatform.h"

class CoreFixture : public ::testing::Test {
protected:
  static constexpr uint64_t MessageOffset = 0x1000; // in normal RAM
  static constexpr uint64_t TableOffset = 0x2000;

  EFI_STATUS Load() { return Vp.LoadModule(); }

  // The core protocol as the siblings find it in the SMM database.
  USB_SMM_CORE_PROTOCOL *Installed()
  {
    void *Interface = nullptr;
    return Vp.Smm.LocateProtocol(&gUsbSmmCoreProtocolGuid, &Interface) == EFI_SUCCESS
             ? static_cast<USB_SMM_CORE_PROTOCOL *>(Interface)
             : nullptr;
  }

  // A UINT64 message at Offset in normal RAM.
  void *Message(uint64_t Value, uint64_t Offset = MessageOffset)
  {
    std::memcpy(Vp.Ram() + Offset, &Value, sizeof Value);
    return Vp.Ram() + Offset;
  }

  EFI_STATUS Communicate(const EFI_GUID &Guid, void *Buffer, std::optional<UINTN> Size)
  {
    UINTN Value = Size.value_or(0);
    return Vp.Smm.Communicate(Guid, Buffer, Size.has_value() ? &Value : nullptr);
  }

  EFI_STATUS Control(uint64_t Command) { return Communicate(gLegacyUsbControlGuid, Message(Command), 8); }

  // Sends a controller update whose table (four 48-byte records) is Table,
  // placed in normal RAM.
  EFI_STATUS Update(const std::vector<uint8_t> &Table)
  {
    std::memcpy(Vp.Ram() + TableOffset, Table.data(), Table.size());
    return Communicate(gUsbControllerUpdateGuid, Message(Vp.RamAddress(TableOffset)), 8);
  }

  bool TrapsOn() const { return (Vp.Pch.TrapRegister & PchTrapEnableMask) == PchTrapEnableMask; }
  bool TrapsOff() const { return (Vp.Pch.TrapRegister & PchTrapEnableMask) == 0; }

  void AttachSiblings()
  {
    ASSERT_TRUE(Siblings.Attach());
    ASSERT_TRUE(Vp.SwService.Attach(Vp.Smm));
  }

  vp::VirtualPlatform Vp;
  SiblingStandIns Siblings{Vp};
};

class StartedFixture : public CoreFixture {
protected:
  void SetUp() override
  {
    ASSERT_EQ(Load(), EFI_SUCCESS);
    AttachSiblings();
    ASSERT_EQ(Control(LegacyControlStart), EFI_SUCCESS);
    Siblings.Calls.clear();
  }
};
