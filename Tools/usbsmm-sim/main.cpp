// usbsmm-sim: plays scenarios on the virtual platform.
#include <cstdio>

#include "Kbc.h"
#include "VirtualPlatform.h"

int main()
{
  vp::VirtualPlatform Platform;
  std::printf("usbsmm-sim: virtual platform up, KbcCommandByte=0x%02x\n", gKbc.KbcCommandByte);
  std::printf("usbsmm-sim: scenarios and the demo are not built yet\n");
  return 0;
}
