#!/usr/bin/env bash
# Checks the Windows intro: intro.exe (packed, what ships) and
# intro_unpacked.exe (the linked program) are 64-bit PE GUI programs that
# import only the system's own DLLs, and intro.exe is at most 64 KiB with
# everything inside. Prints both sizes, the ratio (and gzip -9 and xz -9e of
# the linked program beside it), what the song takes of intro.exe and the
# room left for a song: 64 KiB less intro_without_song.exe, the same program
# built with an empty song resource and packed alike. xmtool check promises
# that room in packed bytes (INTRO_SONG_BUDGET); the stage fails when the
# promise is larger than the room.
# Usage: 50-windows-exe.sh [BUILD_DIR] (default build/windows).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=${1:-$root/build/windows}
exe="$dir/shell/intro.exe"
unpacked="$dir/shell/intro_unpacked.exe"
songless="$dir/shell/intro_without_song.exe"
limit=65536
allowed="kernel32.dll user32.dll gdi32.dll opengl32.dll glu32.dll winmm.dll msvcrt.dll"

for file in "$exe" "$unpacked" "$songless"; do
  [[ -f "$file" ]] || { echo "FAIL: $file was not built" >&2; exit 1; }
done
status=0
for file in "$exe" "$unpacked"; do
  header=$(x86_64-w64-mingw32-objdump -p "$file")
  grep -q "file format pei-x86-64" <<<"$header" || { echo "FAIL: $file is not a 64-bit PE file" >&2; exit 1; }
  grep -Eq "^Subsystem[[:space:]]+0*2[[:space:]]" <<<"$header" || { echo "FAIL: $file is not a GUI program" >&2; exit 1; }
  imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$header" | tr 'A-Z' 'a-z' | sort -u)
  for dll in $imports; do
    if [[ " $allowed " != *" $dll "* ]]; then
      echo "FAIL: $file imports $dll" >&2
      status=1
    fi
  done
  echo "$(basename "$file") imports: $(echo $imports)"
done

# The song embedded in this tree: INTRO_SONG when it was configured with one.
song=$(sed -n 's/^INTRO_SONG:FILEPATH=//p' "$dir/CMakeCache.txt" 2>/dev/null || true)
[[ -n "$song" ]] && song=$(cd "$dir" && realpath -m "$song")
song=${song:-$root/resources/song.xm}
song_bytes=$(stat -c %s "$song")
size=$(stat -c %s "$exe")
linked=$(stat -c %s "$unpacked")
without=$(stat -c %s "$songless")
room=$((limit - without))
percent() { echo "$(($1 * 1000 / $2 / 10)).$(($1 * 1000 / $2 % 10))%"; }
echo "intro.exe: $size bytes packed ($((limit - size)) to spare of $limit); intro_unpacked.exe: $linked bytes;" \
     "packed to $(percent "$size" "$linked"); gzip -9 of it $(gzip -9 -c "$unpacked" | wc -c)," \
     "xz -9e $(xz -9e -c "$unpacked" | wc -c)"
echo "song: ${song#"$root"/}, $song_bytes bytes, takes $((size - without)) packed bytes of intro.exe;" \
     "without it intro.exe is $without bytes, which leaves $room packed bytes for a song"
if (( size > limit )); then
  echo "FAIL: intro.exe is $((size - limit)) bytes larger than $limit; its song takes $((size - without))" \
       "packed bytes, $((size - without - room)) more than the $room the program leaves for it" >&2
  status=1
fi
promised=$(sed -n 's/^constexpr int32_t INTRO_SONG_BUDGET = \([0-9]*\);.*/\1/p' "$root/tools/song_check/song_check.h")
if [[ -z "$promised" ]]; then
  echo "FAIL: INTRO_SONG_BUDGET not found in tools/song_check/song_check.h" >&2
  status=1
elif (( promised > room )); then
  echo "FAIL: xmtool check promises $promised packed bytes for a song, but intro.exe leaves $room:" \
       "set INTRO_SONG_BUDGET in tools/song_check/song_check.h to $room" >&2
  status=1
elif (( promised < room )); then
  echo "note: intro.exe leaves $room packed bytes for a song; xmtool check promises $promised" \
       "(INTRO_SONG_BUDGET in tools/song_check/song_check.h may be raised)"
fi
exit $status
