// SPDX-License-Identifier: BSD-2-Clause-Patent
// With USBSMM_VP_IMAGE set, every guest test runs the firmware image (the
// firmware build's image runs set it), as usbsmm-sim --image does.
#include <cstdlib>
#include <gtest/gtest.h>

#include "Image/FirmwareImage.h"

namespace {

class ImageEnvironment : public ::testing::Environment {
public:
  void SetUp() override
  {
    if (const char *Image = std::getenv("USBSMM_VP_IMAGE"); Image != nullptr && *Image != '\0') {
      vp::image::SelectImage(Image);
    }
  }
  void TearDown() override { vp::image::SelectImage(""); }
};

const ::testing::Environment *const Registered = ::testing::AddGlobalTestEnvironment(new ImageEnvironment);

} // namespace
