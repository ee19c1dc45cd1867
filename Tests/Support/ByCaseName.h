// SPDX-License-Identifier: BSD-2-Clause-Patent
// Names the cases of a parameterised test by the Name field of their case.
#pragma once

#include <gtest/gtest.h>

#include <string>

struct ByCaseName {
  template <typename Param> std::string operator()(const ::testing::TestParamInfo<Param> &Info) const
  {
    return Info.param.Name;
  }
};
