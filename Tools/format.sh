#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Formats every C and C++ source in its house style: hosted code by
# clang-format; module code only where Tools/check-format.sh finds it
# differing, so the EDK II alignment the check leaves to the author stays as
# written (Tools/check-format.sh says which habits those are). A table laid
# out by hand goes between `// clang-format off` and `// clang-format on`.
# Needs clang-format-14 (Debian package clang-format-14) and python3.
exec "$(dirname "$0")/check-format.sh" --apply
