#!/usr/bin/env bash
# The packed program's stub when it cannot start the program, under Wine
# with its crash dialog off (a crash would show as its own exit code): intro.exe
# damaged where the stub or the loader reads it after the stub's first check
# (a bit of the compressed image, of a header, of an import name, of the icon
# tree, of the file's checksum) and with each of its record's fields set out
# of the module's bounds (and its SizeOfImage past its sections), and intro_unpacked.exe packed again with one
# imported DLL's name and one imported function's name changed: each ends at
# once (within 10 s, no window) with the stub's exit code for a damaged file
# (101), a missing DLL (102) and a missing function (103).
# Usage: stub_exits.sh PACKER STUB.exe INTRO.exe INTRO_UNPACKED.exe
set -uo pipefail
source "$(dirname "$0")/lib.sh"
packer=$1 stub=$2 packed=$3 unpacked=$4
e2e_begin
e2e_start_xvfb || exit 1
e2e_wine_setup || exit 1
timeout 60 wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 ||
  { e2e_fail "could not turn Wine's crash dialog off"; exit 1; }
wineserver -w
cases="$e2e_tmp/cases"
python3 - "$packed" "$unpacked" "$e2e_tmp" >"$cases" <<'PY' || { e2e_fail "could not write the programs"; exit 1; }
import struct, sys
packed, unpacked, out = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read(), sys.argv[3]
# The stub's record (tools/packer/stub_record.h): the magic, seven import
# slots, then the file's checksum, the packed section's covered size, the
# image's size, the compressed image's rva and size.
record = packed.index(b"cmpack01")
fields = {name: record + 64 + 4 * k for k, name in
          enumerate(("file_sum", "packed_size", "image_size", "payload_rva", "payload_size"))}
field = lambda name: struct.unpack_from("<I", packed, fields[name])[0]
# File offset of an rva in the packed section (at the first page past the image, its data at offset 512).
packed_rva = (field("image_size") + 0xFFF) & ~0xFFF
offset = lambda rva: rva - packed_rva + 512
module_size = struct.unpack_from("<I", packed, 0x40 + 24 + 56)[0]
def write(name, data, expected):
    open(f"{out}/{name}.exe", "wb").write(data)
    print(f"{name}:{expected}")
def flipped(at, bit=1):
    damaged = bytearray(packed)
    damaged[at] ^= bit
    return damaged
def with_field(name, value):
    damaged = bytearray(packed)
    struct.pack_into("<I", damaged, fields[name], value)
    return damaged
write("payload_flip", flipped(offset(field("payload_rva")) + field("payload_size") // 2), 101)
write("header_flip", flipped(0x40 + 24 + 2), 101)  # the linker's version: the loader does not look
write("checksum_flip", flipped(fields["file_sum"]), 101)
tree = struct.unpack_from("<I", packed, 0x40 + 24 + 112 + 2 * 8)[0]
write("icon_tree_flip", flipped(offset(tree) + 0x40, 4), 101)
for name in (b"VirtualAlloc\0", b"ExitProcess\0"):
    write("import_" + name[:-1].decode().lower(), flipped(packed.index(name) + 3, 2), 101)
# A page more and twice as much as the image reach over the stub, its record
# and the stream; the rest cannot be an image at all.
image_size = field("image_size")
for name, value in (("page_more", image_size + 0x1000), ("double", 2 * image_size), ("7fffffff", 0x7FFFFFFF),
                    ("ffffffff", 0xFFFFFFFF), ("0", 0)):
    write(f"image_size_{name}", with_field("image_size", value), 101)
for value in (module_size, 0x7FFFF000, 0):
    write(f"payload_rva_{value:x}", with_field("payload_rva", value), 101)
write("payload_size_ffffffff", with_field("payload_size", 0xFFFFFFFF), 101)
write("payload_size_short", with_field("payload_size", field("payload_size") - 40), 101)
for value in (0, 0xFFFFFFFF):
    write(f"packed_size_{value:x}", with_field("packed_size", value), 101)
# SizeOfImage past the sections and the checksum's span up to it: the stub reads only what the loader mapped.
larger = with_field("packed_size", module_size + 0x100000 - packed_rva)
struct.pack_into("<I", larger, 0x40 + 24 + 56, module_size + 0x100000)
write("size_of_image_larger", larger, 101)
def renamed(old, new):
    assert unpacked.count(old) >= 1, old
    return unpacked.replace(old, new, 1)
open(out + "/no_dll_unpacked.exe", "wb").write(renamed(b"GLU32.dll\0", b"GLX32.dll\0"))
open(out + "/no_function_unpacked.exe", "wb").write(renamed(b"glClear\0", b"glClean\0"))
print("no_dll:102")
print("no_function:103")
PY
for what in no_dll no_function; do
  "$packer" pack "$e2e_tmp/${what}_unpacked.exe" "$stub" "$e2e_tmp/$what.exe" >/dev/null || e2e_fail "could not pack $what"
done
while IFS=: read -r name expected; do
  timeout 10 wine "$e2e_tmp/$name.exe" </dev/null >"$e2e_tmp/$name.log" 2>&1
  code=$?
  if [[ "$code" != "$expected" ]]; then
    e2e_fail "intro.exe $name: exit code $code, not $expected"
    cat "$e2e_tmp/$name.log" >&2
  else
    e2e_log "intro.exe $name: ends with exit code $code"
  fi
  # What the stub refuses, packer unpack refuses too.
  if [[ "$expected" == 101 ]] && "$packer" unpack "$e2e_tmp/$name.exe" "$e2e_tmp/image.bin" >/dev/null 2>&1; then
    e2e_fail "packer unpack takes intro.exe $name, which the stub refuses"
  fi
done <"$cases"
exit $((e2e_failures > 0))
