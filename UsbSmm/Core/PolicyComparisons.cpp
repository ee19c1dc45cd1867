// SPDX-License-Identifier: BSD-2-Clause-Patent
/** @file
  Three comparison services this module stores in the core protocol for
  the sibling drivers. What the siblings use them for is theirs; nothing in
  this module calls them. The policy ids are read from the configuration
  block at every call, so before it is read they are 0.
**/
#include "UsbSmmCore.h"

namespace {

constexpr UINT32  KnownRecordSignatures[] = {
  SIGNATURE_32 ('M', 'A', 'S', '0'),
  SIGNATURE_32 ('L', 'C', 'D', 'R'),
  SIGNATURE_32 ('S', 'E', 'C', 'U'),
};

static_assert (SIGNATURE_32 ('M', 'A', 'S', '0') == 0x3053414D, "signature byte order");

} // namespace

BOOLEAN
EFIAPI
MatchPolicyIdA (
  IN UINT32  Value
  )
{
  return (Value == gPlatformConfig.PolicyIdA[0]) || (Value == gPlatformConfig.PolicyIdA[1]);
}

BOOLEAN
EFIAPI
MatchPolicyIdB (
  IN UINT32  Value
  )
{
  return Value == gPlatformConfig.PolicyIdB;
}

BOOLEAN
EFIAPI
IsKnownRecordSignature (
  IN UINT32  *Signature
  )
{
  if (Signature == NULL) {
    return FALSE;
  }
  for (UINT32 Known : KnownRecordSignatures) {
    if (*Signature == Known) {
      return TRUE;
    }
  }
  return FALSE;
}
