#!/usr/bin/env bash
# Checks the Windows intro: a 64-bit PE program that imports only the system's
# own DLLs, at most 64 KiB with everything inside. Prints its size and imports.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
exe="$root/build/windows/shell/intro.exe"
limit=65536
allowed="kernel32.dll user32.dll gdi32.dll opengl32.dll glu32.dll winmm.dll msvcrt.dll"

[[ -f "$exe" ]] || { echo "FAIL: $exe was not built" >&2; exit 1; }
header=$(x86_64-w64-mingw32-objdump -p "$exe")
grep -q "file format pei-x86-64" <<<"$header" || { echo "FAIL: $exe is not a 64-bit PE file" >&2; exit 1; }
grep -Eq "^Subsystem[[:space:]]+0*2[[:space:]]" <<<"$header" || { echo "FAIL: $exe is not a GUI program" >&2; exit 1; }

status=0
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$header" | tr 'A-Z' 'a-z' | sort -u)
for dll in $imports; do
  if [[ " $allowed " != *" $dll "* ]]; then
    echo "FAIL: $exe imports $dll" >&2
    status=1
  fi
done
size=$(stat -c %s "$exe")
echo "intro.exe: $size bytes ($((limit - size)) to spare of $limit); imports: $(echo $imports)"
if (( size > limit )); then
  echo "FAIL: intro.exe is larger than $limit bytes" >&2
  status=1
fi
exit $status
