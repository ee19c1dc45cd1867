#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Checks that every tracked source file (C, C++, CMake, Python, shell)
# carries the project's SPDX licence line within its first three lines (a
# script's shebang comes first). Outside a git checkout, every such file
# below the repository root outside build directories is checked.
set -euo pipefail
cd "$(dirname "$0")/.."

patterns=('*.cpp' '*.h' '*.c' '*.cmake' '*.py' '*.sh' '*CMakeLists.txt')
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- "${patterns[@]}")
else
  names=()
  for p in "${patterns[@]}"; do names+=(-o -name "$p"); done
  mapfile -t files < <(find . \( -path './build*' -o -path ./.git \) -prune -o -type f \( -false "${names[@]}" \) -print | sed 's|^\./||' | sort)
fi

missing=()
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  head -n 3 "$f" | grep -q 'SPDX-License-Identifier: BSD-2-Clause-Patent' || missing+=("$f")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "spdx: ${#missing[@]} source files lack the line '// SPDX-License-Identifier: BSD-2-Clause-Patent'" >&2
  echo "      (or '# ...' in CMake, Python and shell files, after a shebang):" >&2
  printf '  %s\n' "${missing[@]}" >&2
  exit 1
fi
echo "spdx: ${#files[@]} source files carry the licence line"
