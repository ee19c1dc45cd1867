/** @file
  The device command set of the emulated PS/2 keyboard and mouse, and
  KbcDeviceCommandTable: slot i serves the byte 0xE6 + i written to port
  0x60 while no device command waits for its data.
**/
#include "Kbc.h"

KBC_DEVICE_STATE  gKbcDevice;

// PENDING: the device-command handlers arrive with the PS/2 device emulation;
// until then every slot holds the empty handler.
constexpr KBC_COMMAND_HANDLER  KbcDeviceCommandTable[KbcDeviceCommandTableEntries] = {
  KbcEmptyHandler,   // 0xE6 set scaling 1:1            (pending)
  KbcEmptyHandler,   // 0xE7 set scaling 2:1            (pending)
  KbcEmptyHandler,   // 0xE8 set resolution             (pending)
  KbcEmptyHandler,   // 0xE9 status request             (pending)
  KbcEmptyHandler,   // 0xEA set stream mode: empty slot
  KbcEmptyHandler,   // 0xEB read data                  (pending)
  KbcEmptyHandler,   // 0xEC reset wrap mode            (pending)
  KbcEmptyHandler,   // 0xED set indicators             (pending)
  KbcEmptyHandler,   // 0xEE echo                       (pending)
  KbcEmptyHandler,   // 0xEF empty slot
  KbcEmptyHandler,   // 0xF0 select scan-code set       (pending)
  KbcEmptyHandler,   // 0xF1 empty slot
  KbcEmptyHandler,   // 0xF2 identify                   (pending)
  KbcEmptyHandler,   // 0xF3 typematic / sample rate    (pending)
  KbcEmptyHandler,   // 0xF4 enable                     (pending)
  KbcEmptyHandler,   // 0xF5 disable                    (pending)
  KbcEmptyHandler,   // 0xF6 set defaults               (pending)
  KbcEmptyHandler,   // 0xF7 set all keys typematic     (pending)
  KbcEmptyHandler,   // 0xF8 set all keys make/break    (pending)
  KbcEmptyHandler,   // 0xF9 set all keys make          (pending)
  KbcEmptyHandler,   // 0xFA set all keys typematic/make/break (pending)
  KbcEmptyHandler,   // 0xFB set key typematic          (pending)
  KbcEmptyHandler,   // 0xFC set key make/break         (pending)
  KbcEmptyHandler,   // 0xFD set key make               (pending)
  KbcEmptyHandler,   // 0xFE resend                     (pending)
  KbcEmptyHandler,   // 0xFF reset                      (pending)
};
