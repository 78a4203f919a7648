#!/usr/bin/env python3
"""Checks a release folder made by scripts/release.sh with RELEASE_SECONDS.

Usage: check_release.py DIST VERSION SECONDS EPOCH WINDOWS_BUILD WEB_FOLDER XMTOOL

Every file is there and nothing else; SHA256SUMS is right; the Windows zip
holds the very intro.exe and intro_unpacked.exe of WINDOWS_BUILD and an .nfo
in plain ASCII within 80 columns; the web zip holds every file of
WEB_FOLDER; the Linux archive holds a program that starts, a README naming
the packages of every library it links, fixed owners and the commit's time;
the video is H.264 at 1920 x 1080 and 60 frames per second for SECONDS, its
AAC sound correlating with `xmtool render` over that span.

The sound is AAC, so it cannot equal the render sample by sample: it must
correlate at 0.999 or better overall and 0.995 in every half second that is
not near silence, without any shift. The 192 kbit/s AAC of the song
correlates at about 0.9998 (0.9990 in its worst half second); the same sound
one frame late correlates at 0.997, two frames late at 0.991.
"""
import array
import hashlib
import json
import math
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import wave
import zipfile

MIX_RATE = 44100
failures = []


def check(condition, message):
    print(("release: ok   " if condition else "release: FAIL ") + message)
    if not condition:
        failures.append(message)
    return condition


def grouped(number):
    return f"{number:,}"


def check_sums(dist, names):
    lines = open(os.path.join(dist, "SHA256SUMS")).read().splitlines()
    sums = {}
    for line in lines:
        match = re.fullmatch(r"([0-9a-f]{64})  (\S+)", line)
        if match:
            sums[match.group(2)] = match.group(1)
    check(len(lines) == len(names) and sorted(sums) == sorted(names), "SHA256SUMS names the four files, one a line")
    for name in names:
        digest = hashlib.sha256(open(os.path.join(dist, name), "rb").read()).hexdigest()
        check(sums.get(name) == digest, f"SHA256SUMS has the hash of {name}")


def check_nfo(text, version, exe_bytes):
    check(all(c == "\r\n" for c in re.findall(r"\r?\n", text)) and text.endswith("\r\n"),
          "dulm.nfo: CRLF line ends (for Windows viewers)")
    lines = text.split("\r\n")[:-1]
    check(all(re.fullmatch(r"[ -~]*", line) for line in lines), "dulm.nfo: plain printable ASCII")
    widest = max(len(line) for line in lines)
    check(widest <= 80, f"dulm.nfo: at most 80 columns (widest {widest})")
    for needed in ["Dulm // Wendrago k-trimbo*", f"release {version}", f"intro.exe            {grouped(exe_bytes)}",
                   '"FullScreen?"', "SHA256SUMS", "apt install libsdl2-2.0-0",
                   "Copyright (c) 2000, 2001 by Dmitry Bolkhovityanov."]:
        check(needed in text, f"dulm.nfo says {needed!r}")


def check_windows(path, version, windows_build):
    with zipfile.ZipFile(path) as archive:
        names = archive.namelist()
        check(names == ["dulm.nfo", "intro.exe", "intro_unpacked.exe"],
              f"the Windows zip holds dulm.nfo, intro.exe, intro_unpacked.exe ({names})")
        for name in ["intro.exe", "intro_unpacked.exe"]:
            built = open(os.path.join(windows_build, "shell", name), "rb").read()
            check(name in names and archive.read(name) == built, f"the zip's {name} is the one the build made")
        if "dulm.nfo" in names:
            exe_bytes = os.path.getsize(os.path.join(windows_build, "shell", "intro.exe"))
            check_nfo(archive.read("dulm.nfo").decode("latin-1"), version, exe_bytes)


def check_web(path, web_folder):
    files = sorted(os.path.relpath(os.path.join(top, name), web_folder)
                   for top, _, names in os.walk(web_folder) for name in names)
    with zipfile.ZipFile(path) as archive:
        names = sorted(archive.namelist())
        check(names == files, f"the web zip holds every file of the page ({names})")
        same = all(archive.read(name) == open(os.path.join(web_folder, name), "rb").read() for name in files
                   if name in names)
        check(same, "the web zip's files are the page's")


def check_linux(path, version, epoch):
    top = f"dulm-{version}-linux"
    with tarfile.open(path) as archive:
        members = archive.getmembers()
        names = sorted(member.name for member in members)
        check(names == [top, f"{top}/README", f"{top}/dulm.nfo", f"{top}/intro"],
              f"the Linux archive holds {top}/ with README, dulm.nfo and intro ({names})")
        check(all(m.uid == 0 and m.gid == 0 and m.uname == "" and m.mtime == epoch for m in members),
              "the Linux archive's owners are 0 and its times the commit's")
        with tempfile.TemporaryDirectory() as folder:
            # Python's extraction filter where it has one (3.12 warns without it).
            if hasattr(tarfile, "data_filter"):
                archive.extractall(folder, filter="data")
            else:
                archive.extractall(folder)
            program = os.path.join(folder, top, "intro")
            readme = open(os.path.join(folder, top, "README")).read()
            help_run = subprocess.run([program, "--help"], capture_output=True, text=True)
            check(help_run.returncode == 0 and "--fullscreen" in help_run.stdout, "the Linux intro runs (--help)")
            needed = re.findall(r"NEEDED.*\[(.+)\]", subprocess.run(["readelf", "-d", program], capture_output=True,
                                                                   text=True).stdout)
            listed = set(re.search(r"apt install ([^\n]+)", readme).group(1).split())
            for library in needed:
                owner = subprocess.run(["dpkg", "-S", f"*/{library}"], capture_output=True, text=True).stdout
                packages = {line.split(":")[0] for line in owner.splitlines()}
                check(packages & (listed | {"libc6"}), f"the README names the package of {library} ({packages})")


def probe(video):
    run = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_entries",
                          "stream=codec_name,codec_type,width,height,r_frame_rate,nb_read_frames,sample_rate,channels:"
                          "format=duration", "-of", "json", video], capture_output=True, text=True)
    return json.loads(run.stdout) if run.returncode == 0 else {}


def correlation(x, y, start, end):
    sxy = sxx = syy = 0.0
    for i in range(start, end):
        sxy += x[i] * y[i]
        sxx += x[i] * x[i]
        syy += y[i] * y[i]
    return sxy / math.sqrt(sxx * syy) if sxx > 0 and syy > 0 else 0.0


def check_video(video, seconds, xmtool):
    info = probe(video)
    streams = {s["codec_type"]: s for s in info.get("streams", [])}
    picture, sound = streams.get("video", {}), streams.get("audio", {})
    check((picture.get("codec_name"), picture.get("width"), picture.get("height")) == ("h264", 1920, 1080),
          f"the video is H.264 at 1920 x 1080 ({picture.get('codec_name')}, {picture.get('width')} x "
          f"{picture.get('height')})")
    check(picture.get("r_frame_rate") == "60/1" and picture.get("nb_read_frames") == str(seconds * 60),
          f"the video has {seconds * 60} frames at 60 per second ({picture.get('nb_read_frames')} at "
          f"{picture.get('r_frame_rate')})")
    check((sound.get("codec_name"), sound.get("sample_rate"), sound.get("channels")) == ("aac", "44100", 2),
          "the sound is AAC, 44,100 Hz stereo")
    duration = float(info.get("format", {}).get("duration", 0))
    check(abs(duration - seconds) < 0.02, f"the video lasts {seconds} s ({duration})")

    with tempfile.TemporaryDirectory() as folder:
        rendered = os.path.join(folder, "render.wav")
        subprocess.run([xmtool, "render", "-o", rendered, "--seconds", str(seconds), "-q"], check=True)
        with wave.open(rendered) as reference_file:
            reference = array.array("h", reference_file.readframes(reference_file.getnframes()))
        decoded = subprocess.run(["ffmpeg", "-v", "error", "-i", video, "-map", "0:a:0", "-f", "s16le", "-acodec",
                                  "pcm_s16le", "-"], capture_output=True).stdout
    heard = array.array("h", decoded)
    samples = len(reference)
    # The AAC decoder hands over whole packets of 1,024 frames: the span, then padding.
    if not check(samples <= len(heard) < samples + 2048 * 2,
                 f"the video's sound covers the span ({len(heard) // 2} frames for {samples // 2})"):
        return
    overall = correlation(heard, reference, 0, samples)
    check(overall >= 0.999, f"the video's sound correlates with xmtool render at {overall:.5f} (at least 0.999)")
    block = MIX_RATE  # half a second of stereo samples
    worst = 1.0
    for start in range(0, samples - block + 1, block):
        level = math.sqrt(sum(v * v for v in reference[start:start + block]) / block)
        if level > 30:  # about -60 dBFS: below it the correlation says nothing
            worst = min(worst, correlation(heard, reference, start, start + block))
    check(worst >= 0.995, f"and at {worst:.5f} in its worst half second (at least 0.995)")


def main():
    dist, version, seconds, epoch, windows_build, web_folder, xmtool = sys.argv[1:8]
    seconds, epoch = int(seconds), int(epoch)
    name = f"dulm-{version}"
    artefacts = [f"{name}-windows.zip", f"{name}-web.zip", f"{name}-1080p60.mp4", f"{name}-linux.tar.gz"]
    present = sorted(os.listdir(dist))
    check(present == sorted(artefacts + ["SHA256SUMS"]), f"{dist} holds the four files and SHA256SUMS ({present})")
    if all(os.path.isfile(os.path.join(dist, file)) for file in artefacts + ["SHA256SUMS"]):
        check_sums(dist, artefacts)
        check_windows(os.path.join(dist, artefacts[0]), version, windows_build)
        check_web(os.path.join(dist, artefacts[1]), web_folder)
        check_video(os.path.join(dist, artefacts[2]), seconds, xmtool)
        check_linux(os.path.join(dist, artefacts[3]), version, epoch)
    if failures:
        print(f"release: {len(failures)} check(s) failed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
